#pragma once

#include "zip/ZFTypes.h"
#include "zip/ZipRecords.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vakdune::zip {

// One entry of the directory: the central header's 46 bytes as stored (only the local
// header offset may have been corrected for a prefix), the decoded name, the comment,
// the extra blocks and the Zip64 values, plus the marks of the operation at work.
class TDirItem {
public:
  std::array<std::byte, kCentralHeaderSize> CentralHeader{};
  std::u16string EntryName;
  std::string EntryComment; // 8-bit bytes, not decoded
  std::vector<TZFExtraBlock> ExtraBlocks;

  bool HasZip64Extra = false;
  uint64_t UnpackedSize64 = 0;
  uint64_t PackedSize64 = 0;
  uint64_t LocalHeaderOffset64 = 0;
  uint32_t DiskStart64 = 0;

  // Marks of the operation that processes the entry; clear when the entry is made.
  bool Selected = false;
  std::optional<TZFProcessOperation> Operation;

  // Fields of the stored header.
  [[nodiscard]] uint16_t versionMadeBy() const noexcept { return u16(4); }
  [[nodiscard]] uint16_t versionNeeded() const noexcept { return u16(6); }
  [[nodiscard]] uint16_t flags() const noexcept { return u16(8); }
  [[nodiscard]] uint16_t method() const noexcept { return u16(10); }
  [[nodiscard]] uint16_t dosTime() const noexcept { return u16(12); }
  [[nodiscard]] uint16_t dosDate() const noexcept { return u16(14); }
  [[nodiscard]] uint32_t dosDateTime() const noexcept {
    return combineDosDateTime(dosDate(), dosTime());
  }
  [[nodiscard]] uint32_t crc32() const noexcept { return u32(16); }
  [[nodiscard]] uint32_t packedSize32() const noexcept { return u32(20); }
  [[nodiscard]] uint32_t unpackedSize32() const noexcept { return u32(24); }
  [[nodiscard]] uint16_t nameLength() const noexcept { return u16(28); }
  [[nodiscard]] uint16_t extraLength() const noexcept { return u16(30); }
  [[nodiscard]] uint16_t commentLength() const noexcept { return u16(32); }
  [[nodiscard]] uint16_t diskStart16() const noexcept { return u16(34); }
  [[nodiscard]] uint16_t internalAttributes() const noexcept { return u16(36); }
  [[nodiscard]] uint32_t externalAttributes() const noexcept { return u32(38); }
  [[nodiscard]] uint32_t localHeaderOffset32() const noexcept { return u32(42); }

  // Zip64-aware values: the Zip64 block's value where the header holds the escape.
  [[nodiscard]] uint64_t packedSize() const noexcept;
  [[nodiscard]] uint64_t unpackedSize() const noexcept;
  [[nodiscard]] uint64_t localHeaderOffset() const noexcept;
  [[nodiscard]] uint32_t diskStart() const noexcept;

  [[nodiscard]] bool isEncrypted() const noexcept { return (flags() & kFlagEncrypted) != 0; }
  [[nodiscard]] bool hasDataDescriptor() const noexcept {
    return (flags() & kFlagDataDescriptor) != 0;
  }
  [[nodiscard]] bool isFolder() const noexcept { return (externalAttributes() & 0x10) != 0; }

  // Adds a prefix to the local header offset: to the 32-bit field, or to the Zip64 value
  // when the field holds the escape; a sum beyond 32 bits moves to the Zip64 value.
  void addToLocalHeaderOffset(uint64_t prefix) noexcept;
  // Sets the offset, in the 32-bit field when it fits, else as a Zip64 value.
  void setLocalHeaderOffset(uint64_t offset) noexcept;

  void setCentralHeader(const TZFCentralHeader& header) noexcept {
    CentralHeader = header.toBytes();
  }
  [[nodiscard]] TZFCentralHeader header() const noexcept {
    return TZFCentralHeader::parse(CentralHeader);
  }

private:
  [[nodiscard]] uint16_t u16(size_t offset) const noexcept {
    return readU16(CentralHeader, offset);
  }
  [[nodiscard]] uint32_t u32(size_t offset) const noexcept {
    return readU32(CentralHeader, offset);
  }
};

} // namespace vakdune::zip
