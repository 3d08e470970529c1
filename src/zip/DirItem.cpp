#include "zip/DirItem.h"

namespace vakdune::zip {

void TDirItem::setLocalHeaderOffset(uint64_t offset) noexcept {
  if (offset < kEscape32) {
    Header.LocalHeaderOffset = static_cast<uint32_t>(offset);
    return;
  }
  // An offset that does not fit the 32-bit field is kept where Zip64 offsets are.
  Header.LocalHeaderOffset = kEscape32;
  LocalHeaderOffset64 = offset;
}

} // namespace vakdune::zip
