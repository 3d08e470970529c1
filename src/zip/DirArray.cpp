/*
 * Keeps the archive's entries in one vector and a lower-cased name index beside it. The index lets
 * names be found without regard to case. append only stores an entry; setEntryName must follow to
 * enter its name, at the same position in both. The checked accessors throw for an index outside
 * the entries.
 */
#include "zip/DirArray.h"

#include "platform/CodePage.h"
#include "zip/ZFConst.h"
#include "zip/ZFExcept.h"

#include <algorithm>

namespace vakdune::zip {

namespace {

// Only A–Z are folded on the all-ASCII path; any other name goes through the code-page tables.
std::u16string lowerCased(std::u16string_view name) {
  // The common all-ASCII name needs no call into the case tables.
  if (std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; })) {
    std::u16string lower(name);
    for (char16_t& c : lower) {
      if (c >= u'A' && c <= u'Z') {
        c = static_cast<char16_t>(c + (u'a' - u'A'));
      }
    }
    return lower;
  }
  return codepage::toLower(name);
}

} // namespace

void TZFDirArray::clear() {
  items_.clear();
  items_.shrink_to_fit();
  NameIndex.clear();
  // A cleared array grows as a new one: the next growth doubles 500 to 1000.
  step_ = kFirstStep;
}

void TZFDirArray::grow(size_t count) {
  if (count <= items_.capacity()) {
    return;
  }
  step_ *= 2;
  // From capacity 0, the first growth gives max(0 + 1000, 1) = 1000, and the next gives 1000 +
  // 2000 = 3000.
  const size_t capacity = std::max(items_.capacity() + step_, count);
  items_.reserve(capacity);
  NameIndex.reserve(capacity);
}

size_t TZFDirArray::append(TDirItem item) {
  grow(items_.size() + 1);
  items_.push_back(std::move(item));
  return items_.size() - 1;
}

const TDirItem& TZFDirArray::item(int64_t index) const {
  if (index < 0 || static_cast<uint64_t>(index) >= items_.size()) {
    throw EZFException(kErrEntryIndex);
  }
  return items_[static_cast<size_t>(index)];
}

TDirItem& TZFDirArray::itemForUpdate(int64_t index) {
  if (index < 0 || static_cast<uint64_t>(index) >= items_.size()) {
    throw EZFException(kErrEntryUpdateIndex);
  }
  return items_[static_cast<size_t>(index)];
}

void TZFDirArray::setEntryName(size_t index, std::u16string name) {
  // An index beyond NameIndex's count is refused, so names are entered without gaps.
  if (index >= items_.size() || index > NameIndex.count()) {
    throw EZFException(kErrHashedList);
  }
  // The lower-cased key is taken before `name` is moved into the entry.
  NameIndex.set(index, lowerCased(name));
  items_[index].EntryName = std::move(name);
}

int32_t TZFDirArray::indexOfName(std::u16string_view name) const {
  // The query is folded the same way as stored names, so lookups ignore case.
  return NameIndex.indexOf(lowerCased(name));
}

} // namespace vakdune::zip
