#pragma once

#include "platform/LittleEndian.h"
#include "platform/Stream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// The ZIP records this reader reads. Each record names its fields once, in fields(), in
// the order the format stores them; reading a record from bytes and writing it back both
// follow from that list, so no field's offset is written down twice. Nothing here trusts
// a length from the file: every read is checked against the bytes that are really there.
namespace vakdune::zip {

using ByteSpan = std::span<const std::byte>;

inline constexpr uint32_t kEndSignature = 0x06054B50;            // "PK" 5 6
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50;   // "PK" 6 7
inline constexpr uint32_t kZip64EndSignature = 0x06064B50;       // "PK" 6 6
inline constexpr uint32_t kCentralSignature = 0x02014B50;        // "PK" 1 2
inline constexpr uint32_t kLocalSignature = 0x04034B50;          // "PK" 3 4
inline constexpr uint32_t kDataDescriptorSignature = 0x08074B50; // "PK" 7 8

inline constexpr uint16_t kEscape16 = 0xFFFF;
inline constexpr uint32_t kEscape32 = 0xFFFFFFFF;

inline constexpr uint16_t kZip64ExtraId = 0x0001;
inline constexpr uint16_t kUnicodeNameExtraId = 0x554E;       // "NU"
inline constexpr uint32_t kUnicodeNameSignature = 0x5843554E; // "NUCX"

inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr uint16_t kFlagUtf8Name = 0x0800;

// Whether the four bytes at an offset are a given signature; false when they are not there.
[[nodiscard]] inline bool hasSignature(ByteSpan bytes, size_t offset, uint32_t signature) noexcept {
  return offset <= bytes.size() && bytes.size() - offset >= 4 &&
         le::load32(bytes, offset) == signature;
}

namespace detail {

template <typename Fields>
struct StoredBytes;
template <typename... Field>
struct StoredBytes<std::tuple<Field&...>> {
  static constexpr size_t value = (sizeof(Field) + ... + size_t{0});
};

} // namespace detail

// How many bytes a record takes as stored: the sum of its fields' widths.
template <typename Record>
inline constexpr size_t kStoredSize =
    detail::StoredBytes<decltype(std::declval<Record&>().fields())>::value;

template <typename Record>
using RecordBytes = std::array<std::byte, kStoredSize<Record>>;

// Fills a record field by field from little-endian bytes; the caller has checked that the
// span holds kStoredSize<Record> bytes.
template <typename Record>
[[nodiscard]] Record parseRecord(ByteSpan bytes) noexcept {
  Record record;
  const std::byte* at = bytes.data();
  std::apply(
      [&at](auto&... field) {
        ((field = static_cast<std::remove_reference_t<decltype(field)>>(le::load(at, sizeof field)),
          at += sizeof field),
         ...);
      },
      record.fields());
  return record;
}

// The record's bytes as the format stores them.
template <typename Record>
[[nodiscard]] RecordBytes<Record> storeRecord(Record record) noexcept {
  RecordBytes<Record> bytes{};
  std::byte* at = bytes.data();
  std::apply(
      [&at](const auto&... field) {
        ((le::store(at, field, sizeof field), at += sizeof field), ...);
      },
      record.fields());
  return bytes;
}

// The record that starts at a position of a stream; a stream that ends first raises
// EReadError ("Stream read error").
template <typename Record>
[[nodiscard]] Record readRecord(Stream& stream, uint64_t position) {
  RecordBytes<Record> bytes{};
  stream.seek(position);
  stream.readExact(bytes);
  return parseRecord<Record>(bytes);
}

// The same where the record may be missing: nothing when the stream ends first.
template <typename Record>
[[nodiscard]] std::optional<Record> tryReadRecord(Stream& stream, uint64_t position) {
  RecordBytes<Record> bytes{};
  const uint64_t size = stream.size();
  if (position > size || size - position < bytes.size()) {
    return std::nullopt;
  }
  stream.seek(position);
  if (stream.read(bytes) != bytes.size()) {
    return std::nullopt;
  }
  return parseRecord<Record>(bytes);
}

// End of central directory record (the comment follows it).
struct EndRecord {
  uint32_t Signature = 0;
  uint16_t DiskNumber = 0;
  uint16_t DirectoryDisk = 0;
  uint16_t EntriesOnDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t DirectorySize = 0;
  uint32_t DirectoryOffset = 0;
  uint16_t CommentLength = 0;

  [[nodiscard]] auto fields() noexcept {
    return std::tie(Signature, DiskNumber, DirectoryDisk, EntriesOnDisk, TotalEntries,
                    DirectorySize, DirectoryOffset, CommentLength);
  }
  [[nodiscard]] static EndRecord parse(ByteSpan bytes) noexcept {
    return parseRecord<EndRecord>(bytes);
  }
};

struct Zip64Locator {
  uint32_t Signature = 0;
  uint32_t Zip64EndDisk = 0;
  uint64_t Zip64EndOffset = 0;
  uint32_t TotalDisks = 0;

  [[nodiscard]] auto fields() noexcept {
    return std::tie(Signature, Zip64EndDisk, Zip64EndOffset, TotalDisks);
  }
};

// Only the fixed part; extensible data after it is not read.
struct Zip64EndRecord {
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

  [[nodiscard]] auto fields() noexcept {
    return std::tie(Signature, RecordSize, VersionMadeBy, VersionNeeded, DiskNumber, DirectoryDisk,
                    EntriesOnDisk, TotalEntries, DirectorySize, DirectoryOffset);
  }
};

// The run of fields that the local and the central header share, stored in this order in
// both: a rebuilt entry takes them from its local header as they are.
struct EntryFields {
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

  [[nodiscard]] auto entryFields() noexcept {
    return std::tie(VersionNeeded, Flags, Method, DosTime, DosDate, Crc32, PackedSize, UnpackedSize,
                    NameLength, ExtraLength);
  }
};

// Local file header: name and extra field follow, then the data.
struct LocalHeader : EntryFields {
  uint32_t Signature = 0;

  [[nodiscard]] auto fields() noexcept {
    return std::tuple_cat(std::tie(Signature), entryFields());
  }
  // Where the data starts, counted from the header's first byte.
  [[nodiscard]] uint64_t dataOffset() const noexcept;
};

// Central directory file header: name, extra field and comment follow.
struct CentralHeader : EntryFields {
  uint32_t Signature = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t CommentLength = 0;
  uint16_t DiskStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalHeaderOffset = 0;

  [[nodiscard]] auto fields() noexcept {
    return std::tuple_cat(std::tie(Signature, VersionMadeBy), entryFields(),
                          std::tie(CommentLength, DiskStart, InternalAttributes, ExternalAttributes,
                                   LocalHeaderOffset));
  }
  [[nodiscard]] static CentralHeader parse(ByteSpan bytes) noexcept {
    return parseRecord<CentralHeader>(bytes);
  }
  // The bytes as the format stores them (signature included).
  [[nodiscard]] auto toBytes() const noexcept;
};

struct DataDescriptor {
  uint32_t Signature = 0;
  uint32_t Crc32 = 0;
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;

  [[nodiscard]] auto fields() noexcept {
    return std::tie(Signature, Crc32, PackedSize, UnpackedSize);
  }
};

inline constexpr size_t kEndRecordSize = kStoredSize<EndRecord>;
inline constexpr size_t kZip64LocatorSize = kStoredSize<Zip64Locator>;
inline constexpr size_t kZip64EndRecordSize = kStoredSize<Zip64EndRecord>;
inline constexpr size_t kCentralHeaderSize = kStoredSize<CentralHeader>;
inline constexpr size_t kLocalHeaderSize = kStoredSize<LocalHeader>;
inline constexpr size_t kDataDescriptorSize = kStoredSize<DataDescriptor>;
static_assert(kEndRecordSize == 22 && kZip64LocatorSize == 20 && kZip64EndRecordSize == 56 &&
              kCentralHeaderSize == 46 && kLocalHeaderSize == 30 && kDataDescriptorSize == 16);

inline auto CentralHeader::toBytes() const noexcept {
  return storeRecord(*this);
}

inline uint64_t LocalHeader::dataOffset() const noexcept {
  return uint64_t{kLocalHeaderSize} + NameLength + ExtraLength;
}

// One block of a central header's extra field, its data owned by the entry.
struct ExtraBlock {
  uint16_t BlockId = 0;
  uint16_t BlockSize = 0;
  std::vector<std::byte> BlockData;
};

// Splits an extra field into its blocks. A block whose size runs past the field is cut
// at the field's end; a last block header of fewer than 4 bytes is dropped.
[[nodiscard]] std::vector<ExtraBlock> splitExtraField(ByteSpan field);

// The values of a Zip64 extended information block (0x0001).
struct Zip64Extra {
  bool Present = false;
  uint64_t UnpackedSize = 0;
  uint64_t PackedSize = 0;
  uint64_t LocalHeaderOffset = 0;
  uint32_t DiskStart = 0;
};

// Reads the Zip64 block's values for the fields the central header escapes, in the
// order unpacked size, packed size, offset, disk (2 bytes). A value cut by the block's
// end keeps only the bytes the block holds; a value with no bytes left is not taken.
[[nodiscard]] Zip64Extra readZip64Extra(ByteSpan data, const CentralHeader& header) noexcept;

// The name of a Unicode name block (0x554E) when its signature matches; the character
// count is cut to the code units the block really holds.
[[nodiscard]] std::optional<std::u16string> readUnicodeNameBlock(ByteSpan data);

// Decodes stored name bytes: cut at the first 0 byte, then UTF-8 when the language
// encoding flag (bit 11) is set, otherwise code page 936 (OEM and ANSI are the same
// code page here, so the OEM-to-ANSI step changes nothing).
[[nodiscard]] std::u16string decodeEntryName(ByteSpan nameBytes, uint16_t flags, bool oemFileNames);

// MS-DOS date and time fields (local time).
struct DosDateTime {
  int Year = 1980;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};
[[nodiscard]] DosDateTime decodeDosDateTime(uint16_t date, uint16_t time) noexcept;
// Date in the high half, time in the low half.
[[nodiscard]] constexpr uint32_t combineDosDateTime(uint16_t date, uint16_t time) noexcept {
  return (static_cast<uint32_t>(date) << 16) | time;
}

} // namespace vakdune::zip
