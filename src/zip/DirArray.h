#pragma once

#include "zip/DirItem.h"
#include "zip/HashedStringList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune::zip {

// The entries in directory order (never sorted), with the name index beside them.
// Capacity grows in steps that start at 500 and double before each growth, so that a
// directory of n entries is moved a bounded number of times in all, however large n is.
class TZFDirArray {
public:
  static constexpr size_t kFirstStep = 500;

  [[nodiscard]] size_t count() const noexcept { return items_.size(); }
  [[nodiscard]] size_t capacity() const noexcept { return items_.capacity(); }
  [[nodiscard]] bool empty() const noexcept { return items_.empty(); }

  void clear();
  // Makes room for at least `count` entries by the growth rule.
  void grow(size_t count);
  // Appends an entry and returns its index; its name is entered with setEntryName.
  size_t append(TDirItem item);

  // A bad index raises kErrEntryIndex (copy) or kErrEntryUpdateIndex (updating), without a
  // component.
  [[nodiscard]] const TDirItem& item(int64_t index) const;
  [[nodiscard]] TDirItem& itemForUpdate(int64_t index);
  // Unchecked access for loops over 0 … count − 1.
  [[nodiscard]] const TDirItem& operator[](size_t index) const { return items_[index]; }
  [[nodiscard]] TDirItem& operator[](size_t index) { return items_[index]; }

  // Sets the entry's name and puts its lower-cased form at the same index of NameIndex.
  void setEntryName(size_t index, std::u16string name);
  // The index of a name (lower-cased lookup; the last of equal names), -1 when absent.
  [[nodiscard]] int32_t indexOfName(std::u16string_view name) const;

  TZFHashedStringList NameIndex;

private:
  std::vector<TDirItem> items_;
  size_t step_ = kFirstStep;
};

} // namespace vakdune::zip
