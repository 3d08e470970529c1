#include "app/descriptor/Versions.h"

#include <algorithm>
#include <vector>

namespace vakdune::app {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The parts without their leading zeros; nothing when the text is no dotted number.
std::optional<std::vector<std::string_view>> partsOf(std::string_view version) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t dot = version.find('.');
    std::string_view part = version.substr(0, dot);
    if (part.empty() || !std::all_of(part.begin(), part.end(), isDigit)) {
      return std::nullopt;
    }
    part.remove_prefix(std::min(part.find_first_not_of('0'), part.size()));
    parts.push_back(part);
    if (dot == std::string_view::npos) {
      return parts;
    }
    version.remove_prefix(dot + 1);
  }
}

// Two numbers without leading zeros: the longer is larger, equal lengths compare by digit.
std::strong_ordering compareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return a.size() <=> b.size();
  }
  return a.compare(b) <=> 0;
}

} // namespace

std::optional<std::strong_ordering> compareVersions(std::string_view a, std::string_view b) {
  const auto left = partsOf(a);
  const auto right = partsOf(b);
  if (!left || !right) {
    return std::nullopt;
  }
  const size_t count = std::max(left->size(), right->size());
  for (size_t i = 0; i < count; ++i) {
    const std::string_view x = i < left->size() ? (*left)[i] : std::string_view();
    const std::string_view y = i < right->size() ? (*right)[i] : std::string_view();
    if (const auto order = compareNumbers(x, y); std::is_neq(order)) {
      return order;
    }
  }
  return std::strong_ordering::equal;
}

bool isPrintableText(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x20 || byte == 0x7F) {
      return false;
    }
    // U+0080 to U+009F, the C1 controls (CSI among them), are C2 80 to C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        return false;
      }
    }
  }
  return true;
}

} // namespace vakdune::app
