#pragma once

#include "platform/Stream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The ZIP records this reader reads, each filled field by field from little-endian bytes.
// Nothing here trusts a length from the file: every read is checked against the bytes
// that are really there.
namespace vakdune::zip {

using ByteSpan = std::span<const std::byte>;

inline constexpr uint32_t kEndSignature = 0x06054B50;            // "PK" 5 6
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50;   // "PK" 6 7
inline constexpr uint32_t kZip64EndSignature = 0x06064B50;       // "PK" 6 6
inline constexpr uint32_t kCentralSignature = 0x02014B50;        // "PK" 1 2
inline constexpr uint32_t kLocalSignature = 0x04034B50;          // "PK" 3 4
inline constexpr uint32_t kDataDescriptorSignature = 0x08074B50; // "PK" 7 8

inline constexpr size_t kEndRecordSize = 22;
inline constexpr size_t kZip64LocatorSize = 20;
inline constexpr size_t kZip64EndRecordSize = 56;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kDataDescriptorSize = 16;

inline constexpr uint16_t kEscape16 = 0xFFFF;
inline constexpr uint32_t kEscape32 = 0xFFFFFFFF;

inline constexpr uint16_t kZip64ExtraId = 0x0001;
inline constexpr uint16_t kUnicodeNameExtraId = 0x554E;       // "NU"
inline constexpr uint32_t kUnicodeNameSignature = 0x5843554E; // "NUCX"

inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr uint16_t kFlagUtf8Name = 0x0800;

// Little-endian integers at an offset of a span that the caller has checked is long enough.
[[nodiscard]] uint16_t readU16(ByteSpan bytes, size_t offset) noexcept;
[[nodiscard]] uint32_t readU32(ByteSpan bytes, size_t offset) noexcept;
[[nodiscard]] uint64_t readU64(ByteSpan bytes, size_t offset) noexcept;
void writeU32(std::span<std::byte> bytes, size_t offset, uint32_t value) noexcept;

// Whether the four bytes at an offset are a given signature; false when they are not there.
[[nodiscard]] bool hasSignature(ByteSpan bytes, size_t offset, uint32_t signature) noexcept;

// Sequential reading of a stream through a buffer, so that thousands of small records
// cost a few large reads. A short read raises EReadError ("Stream read error").
class TZFBufferedReader {
public:
  TZFBufferedReader(Stream& stream, uint64_t start, size_t bufferSize = 65536);

  void readExact(std::span<std::byte> out);
  void skip(uint64_t count);
  [[nodiscard]] std::vector<std::byte> readBytes(size_t count);
  [[nodiscard]] uint64_t position() const noexcept { return position_; }

private:
  void fill();

  Stream& stream_;
  uint64_t size_;
  uint64_t position_;
  std::vector<std::byte> buffer_;
  uint64_t bufferStart_ = 0;
  size_t bufferLength_ = 0;
};

// End of central directory record (22 bytes; the comment follows it).
struct TZFEndRecord {
  uint32_t Signature = 0;
  uint16_t DiskNumber = 0;
  uint16_t DirectoryDisk = 0;
  uint16_t EntriesOnDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t DirectorySize = 0;
  uint32_t DirectoryOffset = 0;
  uint16_t CommentLength = 0;

  [[nodiscard]] static TZFEndRecord parse(ByteSpan bytes22) noexcept;
};

struct TZFZip64Locator {
  uint32_t Signature = 0;
  uint32_t Zip64EndDisk = 0;
  uint64_t Zip64EndOffset = 0;
  uint32_t TotalDisks = 0;

  [[nodiscard]] static TZFZip64Locator parse(ByteSpan bytes20) noexcept;
};

// Only the fixed 56 bytes; extensible data after them is not read.
struct TZFZip64EndRecord {
  uint32_t Signature = 0;
  uint64_t RecordSize = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = 0;
  uint32_t DiskNumber = 0;
  uint32_t DirectoryDisk = 0;
  uint64_t EntriesOnDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t DirectorySize = 0;
  uint64_t DirectoryOffset = 0;

  [[nodiscard]] static TZFZip64EndRecord parse(ByteSpan bytes56) noexcept;
};

// Central directory file header: the fixed 46 bytes (name, extra field and comment follow).
struct TZFCentralHeader {
  uint32_t Signature = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t DosTime = 0;
  uint16_t DosDate = 0;
  uint32_t Crc32 = 0;
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t DiskStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalHeaderOffset = 0;

  [[nodiscard]] static TZFCentralHeader parse(ByteSpan bytes46) noexcept;
  // The 46 bytes as the format stores them (signature included).
  [[nodiscard]] std::array<std::byte, kCentralHeaderSize> toBytes() const noexcept;
};

// Local file header: the fixed 30 bytes (name and extra field follow, then the data).
struct TZFLocalHeader {
  uint32_t Signature = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t DosTime = 0;
  uint16_t DosDate = 0;
  uint32_t Crc32 = 0;
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;

  [[nodiscard]] static TZFLocalHeader parse(ByteSpan bytes30) noexcept;
};

struct TZFDataDescriptor {
  uint32_t Signature = 0;
  uint32_t Crc32 = 0;
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;

  [[nodiscard]] static TZFDataDescriptor parse(ByteSpan bytes16) noexcept;
};

// One block of a central header's extra field, its data owned by the entry.
struct TZFExtraBlock {
  uint16_t BlockId = 0;
  uint16_t BlockSize = 0;
  std::vector<std::byte> BlockData;
};

// Splits an extra field into its blocks. A block whose size runs past the field is cut
// at the field's end; a last block header of fewer than 4 bytes is dropped.
[[nodiscard]] std::vector<TZFExtraBlock> splitExtraField(ByteSpan field);

// The values of a Zip64 extended information block (0x0001).
struct TZFZip64Extra {
  bool Present = false;
  uint64_t UnpackedSize = 0;
  uint64_t PackedSize = 0;
  uint64_t LocalHeaderOffset = 0;
  uint32_t DiskStart = 0;
};

// Reads the Zip64 block's values for the fields the central header escapes, in the
// order unpacked size, packed size, offset, disk (2 bytes). A value cut by the block's
// end keeps only the bytes the block holds; a value with no bytes left is not taken.
[[nodiscard]] TZFZip64Extra readZip64Extra(ByteSpan data, const TZFCentralHeader& header) noexcept;

// The name of a Unicode name block (0x554E) when its signature matches; the character
// count is cut to the code units the block really holds.
[[nodiscard]] std::optional<std::u16string> readUnicodeNameBlock(ByteSpan data);

// Decodes stored name bytes: cut at the first 0 byte, then UTF-8 when the language
// encoding flag (bit 11) is set, otherwise code page 936 (OEM and ANSI are the same
// code page here, so the OEM-to-ANSI step changes nothing).
[[nodiscard]] std::u16string decodeEntryName(ByteSpan nameBytes, uint16_t flags, bool oemFileNames);

// MS-DOS date and time fields (local time).
struct TZFDosDateTime {
  int Year = 1980;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};
[[nodiscard]] TZFDosDateTime decodeDosDateTime(uint16_t date, uint16_t time) noexcept;
// Date in the high half, time in the low half.
[[nodiscard]] constexpr uint32_t combineDosDateTime(uint16_t date, uint16_t time) noexcept {
  return (static_cast<uint32_t>(date) << 16) | time;
}

} // namespace vakdune::zip
