#include "zip/FileMask.h"

#include "platform/CodePage.h"

#include <string>

namespace vakdune::zip {

namespace {

bool sameCharacter(char16_t maskChar, char16_t nameChar) {
  return maskChar == u'?' || codepage::equalNoCase(maskChar, nameChar);
}

// Wildcard match of the whole name. Only the most recent "*" is ever revisited: any
// earlier star could only absorb what the later one absorbs, so giving it more characters
// can never help. That keeps the work bounded by the product of the two lengths.
bool matchesWhole(std::u16string_view mask, std::u16string_view name) {
  size_t m = 0;
  size_t n = 0;
  size_t starMask = std::u16string_view::npos;
  size_t starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == u'*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && sameCharacter(mask[m], name[n])) {
      ++m;
      ++n;
    } else if (starMask != std::u16string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') {
    ++m;
  }
  return m == mask.size();
}

// "No extension": the last name component has no "." except, at most, a final one.
bool hasNoExtension(std::u16string_view name) {
  const size_t componentStart = name.find_last_of(u'\\');
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string_view::npos) {
    return true;
  }
  if (componentStart != std::u16string_view::npos && dot < componentStart) {
    return true;
  }
  return dot + 1 == name.size();
}

} // namespace

bool matchesFileMask(std::u16string_view maskText, std::u16string_view name) {
  if (maskText.empty()) {
    return false;
  }
  std::u16string mask(maskText);
  if (const size_t starDotStar = mask.find(u"*.*"); starDotStar != std::u16string::npos) {
    mask.erase(starDotStar + 1, 2); // "*.*" becomes "*"
  }
  const bool maskEndsWithDot = !mask.empty() && mask.back() == u'.';
  if (maskEndsWithDot) {
    mask.pop_back();
  }
  std::u16string_view tested = name;
  if (!tested.empty() && tested.back() == u'.') {
    tested.remove_suffix(1);
  }
  if (!matchesWhole(mask, tested)) {
    return false;
  }
  return !maskEndsWithDot || hasNoExtension(name);
}

} // namespace vakdune::zip
