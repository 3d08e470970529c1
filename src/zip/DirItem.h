#pragma once

#include "zip/ZFTypes.h"
#include "zip/ZipRecords.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vakdune::zip {

// One entry of the directory: its central header as stored (only the local header
// offset may have been corrected for a prefix), the decoded name, the comment, the extra
// blocks and the Zip64 values, plus the marks of the operation at work.
class TDirItem {
public:
  CentralHeader Header;
  std::u16string EntryName;
  std::string EntryComment; // 8-bit bytes, not decoded
  std::vector<ExtraBlock> ExtraBlocks;

  bool HasZip64Extra = false;
  uint64_t UnpackedSize64 = 0;
  uint64_t PackedSize64 = 0;
  uint64_t LocalHeaderOffset64 = 0;
  uint32_t DiskStart64 = 0;

  // Marks of the operation that processes the entry; clear when the entry is made.
  bool Selected = false;
  std::optional<TZFProcessOperation> Operation;

  // Zip64-aware values: the Zip64 block's value where the header holds the escape.
  [[nodiscard]] uint64_t packedSize() const noexcept {
    return orZip64(Header.PackedSize, PackedSize64);
  }
  [[nodiscard]] uint64_t unpackedSize() const noexcept {
    return orZip64(Header.UnpackedSize, UnpackedSize64);
  }
  [[nodiscard]] uint64_t localHeaderOffset() const noexcept {
    return orZip64(Header.LocalHeaderOffset, LocalHeaderOffset64);
  }
  [[nodiscard]] uint32_t diskStart() const noexcept {
    return orZip64(Header.DiskStart, DiskStart64);
  }

  [[nodiscard]] uint32_t dosDateTime() const noexcept {
    return combineDosDateTime(Header.DosDate, Header.DosTime);
  }
  [[nodiscard]] bool isEncrypted() const noexcept { return (Header.Flags & kFlagEncrypted) != 0; }
  [[nodiscard]] bool isFolder() const noexcept { return (Header.ExternalAttributes & 0x10) != 0; }

  // Adds a prefix to the local header offset: to the 32-bit field, or to the Zip64 value
  // when the field holds the escape; a sum beyond 32 bits moves to the Zip64 value.
  void addToLocalHeaderOffset(uint64_t prefix) noexcept {
    setLocalHeaderOffset(localHeaderOffset() + prefix);
  }
  // Sets the offset, in the 32-bit field when it fits, else as a Zip64 value.
  void setLocalHeaderOffset(uint64_t offset) noexcept;

private:
  // The header's value, or the Zip64 one when the header holds the escape (all bits set).
  template <typename Stored, typename Wide>
  [[nodiscard]] static Wide orZip64(Stored stored, Wide zip64) noexcept {
    return stored == std::numeric_limits<Stored>::max() ? zip64 : stored;
  }
};

} // namespace vakdune::zip
