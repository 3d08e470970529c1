#include "zip/DirItem.h"

namespace vakdune::zip {

uint64_t TDirItem::packedSize() const noexcept {
  const uint32_t value = packedSize32();
  return value == kEscape32 ? PackedSize64 : value;
}

uint64_t TDirItem::unpackedSize() const noexcept {
  const uint32_t value = unpackedSize32();
  return value == kEscape32 ? UnpackedSize64 : value;
}

uint64_t TDirItem::localHeaderOffset() const noexcept {
  const uint32_t value = localHeaderOffset32();
  return value == kEscape32 ? LocalHeaderOffset64 : value;
}

uint32_t TDirItem::diskStart() const noexcept {
  const uint16_t value = diskStart16();
  return value == kEscape16 ? DiskStart64 : value;
}

void TDirItem::addToLocalHeaderOffset(uint64_t prefix) noexcept {
  setLocalHeaderOffset(localHeaderOffset() + prefix);
}

void TDirItem::setLocalHeaderOffset(uint64_t offset) noexcept {
  if (offset < kEscape32) {
    writeU32(CentralHeader, 42, static_cast<uint32_t>(offset));
    return;
  }
  // An offset that does not fit the 32-bit field is kept where Zip64 offsets are.
  writeU32(CentralHeader, 42, kEscape32);
  LocalHeaderOffset64 = offset;
}

} // namespace vakdune::zip
