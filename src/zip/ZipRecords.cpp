#include "zip/ZipRecords.h"

#include "platform/CodePage.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cstring>

namespace vakdune::zip {

uint16_t readU16(ByteSpan bytes, size_t offset) noexcept {
  return static_cast<uint16_t>(std::to_integer<uint16_t>(bytes[offset]) |
                               (std::to_integer<uint16_t>(bytes[offset + 1]) << 8));
}

uint32_t readU32(ByteSpan bytes, size_t offset) noexcept {
  return static_cast<uint32_t>(readU16(bytes, offset)) |
         (static_cast<uint32_t>(readU16(bytes, offset + 2)) << 16);
}

uint64_t readU64(ByteSpan bytes, size_t offset) noexcept {
  return static_cast<uint64_t>(readU32(bytes, offset)) |
         (static_cast<uint64_t>(readU32(bytes, offset + 4)) << 32);
}

void writeU32(std::span<std::byte> bytes, size_t offset, uint32_t value) noexcept {
  for (size_t i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
  }
}

namespace {

void writeU16(std::span<std::byte> bytes, size_t offset, uint16_t value) noexcept {
  bytes[offset] = static_cast<std::byte>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::byte>(value >> 8);
}

// A little-endian value of up to `width` bytes from what the span still holds.
uint64_t readPartialLE(ByteSpan bytes, size_t offset, size_t width) noexcept {
  uint64_t value = 0;
  const size_t available = std::min(width, bytes.size() - offset);
  for (size_t i = 0; i < available; ++i) {
    value |= std::to_integer<uint64_t>(bytes[offset + i]) << (8 * i);
  }
  return value;
}

bool isAscii(std::string_view bytes) noexcept {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

bool hasSignature(ByteSpan bytes, size_t offset, uint32_t signature) noexcept {
  return offset <= bytes.size() && bytes.size() - offset >= 4 &&
         readU32(bytes, offset) == signature;
}

// --- buffered reader ---

TZFBufferedReader::TZFBufferedReader(Stream& stream, uint64_t start, size_t bufferSize)
    : stream_(stream), size_(stream.size()), position_(start), buffer_(bufferSize) {}

void TZFBufferedReader::fill() {
  bufferStart_ = position_;
  bufferLength_ = 0;
  if (position_ >= size_) {
    return;
  }
  stream_.seek(position_);
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), size_ - position_));
  bufferLength_ = stream_.read(std::span(buffer_).first(wanted));
}

void TZFBufferedReader::readExact(std::span<std::byte> out) {
  size_t done = 0;
  while (done < out.size()) {
    if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferLength_) {
      fill();
      if (bufferLength_ == 0) {
        throw EReadError();
      }
    }
    const auto offset = static_cast<size_t>(position_ - bufferStart_);
    const size_t n = std::min(out.size() - done, bufferLength_ - offset);
    std::memcpy(out.data() + done, buffer_.data() + offset, n);
    done += n;
    position_ += n;
  }
}

void TZFBufferedReader::skip(uint64_t count) {
  if (count > size_ || position_ > size_ - count) {
    throw EReadError();
  }
  position_ += count;
}

std::vector<std::byte> TZFBufferedReader::readBytes(size_t count) {
  // Never allocate more than the stream can still deliver.
  if (position_ > size_ || count > size_ - position_) {
    throw EReadError();
  }
  std::vector<std::byte> bytes(count);
  readExact(bytes);
  return bytes;
}

// --- records ---

TZFEndRecord TZFEndRecord::parse(ByteSpan b) noexcept {
  TZFEndRecord r;
  r.Signature = readU32(b, 0);
  r.DiskNumber = readU16(b, 4);
  r.DirectoryDisk = readU16(b, 6);
  r.EntriesOnDisk = readU16(b, 8);
  r.TotalEntries = readU16(b, 10);
  r.DirectorySize = readU32(b, 12);
  r.DirectoryOffset = readU32(b, 16);
  r.CommentLength = readU16(b, 20);
  return r;
}

TZFZip64Locator TZFZip64Locator::parse(ByteSpan b) noexcept {
  TZFZip64Locator r;
  r.Signature = readU32(b, 0);
  r.Zip64EndDisk = readU32(b, 4);
  r.Zip64EndOffset = readU64(b, 8);
  r.TotalDisks = readU32(b, 16);
  return r;
}

TZFZip64EndRecord TZFZip64EndRecord::parse(ByteSpan b) noexcept {
  TZFZip64EndRecord r;
  r.Signature = readU32(b, 0);
  r.RecordSize = readU64(b, 4);
  r.VersionMadeBy = readU16(b, 12);
  r.VersionNeeded = readU16(b, 14);
  r.DiskNumber = readU32(b, 16);
  r.DirectoryDisk = readU32(b, 20);
  r.EntriesOnDisk = readU64(b, 24);
  r.TotalEntries = readU64(b, 32);
  r.DirectorySize = readU64(b, 40);
  r.DirectoryOffset = readU64(b, 48);
  return r;
}

TZFCentralHeader TZFCentralHeader::parse(ByteSpan b) noexcept {
  TZFCentralHeader h;
  h.Signature = readU32(b, 0);
  h.VersionMadeBy = readU16(b, 4);
  h.VersionNeeded = readU16(b, 6);
  h.Flags = readU16(b, 8);
  h.Method = readU16(b, 10);
  h.DosTime = readU16(b, 12);
  h.DosDate = readU16(b, 14);
  h.Crc32 = readU32(b, 16);
  h.PackedSize = readU32(b, 20);
  h.UnpackedSize = readU32(b, 24);
  h.NameLength = readU16(b, 28);
  h.ExtraLength = readU16(b, 30);
  h.CommentLength = readU16(b, 32);
  h.DiskStart = readU16(b, 34);
  h.InternalAttributes = readU16(b, 36);
  h.ExternalAttributes = readU32(b, 38);
  h.LocalHeaderOffset = readU32(b, 42);
  return h;
}

std::array<std::byte, kCentralHeaderSize> TZFCentralHeader::toBytes() const noexcept {
  std::array<std::byte, kCentralHeaderSize> b{};
  writeU32(b, 0, Signature);
  writeU16(b, 4, VersionMadeBy);
  writeU16(b, 6, VersionNeeded);
  writeU16(b, 8, Flags);
  writeU16(b, 10, Method);
  writeU16(b, 12, DosTime);
  writeU16(b, 14, DosDate);
  writeU32(b, 16, Crc32);
  writeU32(b, 20, PackedSize);
  writeU32(b, 24, UnpackedSize);
  writeU16(b, 28, NameLength);
  writeU16(b, 30, ExtraLength);
  writeU16(b, 32, CommentLength);
  writeU16(b, 34, DiskStart);
  writeU16(b, 36, InternalAttributes);
  writeU32(b, 38, ExternalAttributes);
  writeU32(b, 42, LocalHeaderOffset);
  return b;
}

TZFLocalHeader TZFLocalHeader::parse(ByteSpan b) noexcept {
  TZFLocalHeader h;
  h.Signature = readU32(b, 0);
  h.VersionNeeded = readU16(b, 4);
  h.Flags = readU16(b, 6);
  h.Method = readU16(b, 8);
  h.DosTime = readU16(b, 10);
  h.DosDate = readU16(b, 12);
  h.Crc32 = readU32(b, 14);
  h.PackedSize = readU32(b, 18);
  h.UnpackedSize = readU32(b, 22);
  h.NameLength = readU16(b, 26);
  h.ExtraLength = readU16(b, 28);
  return h;
}

TZFDataDescriptor TZFDataDescriptor::parse(ByteSpan b) noexcept {
  TZFDataDescriptor d;
  d.Signature = readU32(b, 0);
  d.Crc32 = readU32(b, 4);
  d.PackedSize = readU32(b, 8);
  d.UnpackedSize = readU32(b, 12);
  return d;
}

// --- extra field ---

std::vector<TZFExtraBlock> splitExtraField(ByteSpan field) {
  std::vector<TZFExtraBlock> blocks;
  size_t consumed = 0;
  while (field.size() - consumed >= 4) {
    TZFExtraBlock block;
    block.BlockId = readU16(field, consumed);
    const size_t declared = readU16(field, consumed + 2);
    consumed += 4;
    const size_t size = std::min(declared, field.size() - consumed);
    block.BlockSize = static_cast<uint16_t>(size);
    const ByteSpan data = field.subspan(consumed, size);
    block.BlockData.assign(data.begin(), data.end());
    consumed += size;
    blocks.push_back(std::move(block));
  }
  return blocks;
}

TZFZip64Extra readZip64Extra(ByteSpan data, const TZFCentralHeader& header) noexcept {
  TZFZip64Extra extra;
  extra.Present = true;
  size_t taken = 0;
  // Takes the next value when the block has any byte left for it.
  const auto next = [&](size_t width, uint64_t& value) {
    if (taken < data.size()) {
      value = readPartialLE(data, taken, width);
      taken += std::min(width, data.size() - taken);
    }
  };
  if (header.UnpackedSize == kEscape32) {
    next(8, extra.UnpackedSize);
  }
  if (header.PackedSize == kEscape32) {
    next(8, extra.PackedSize);
  }
  if (header.LocalHeaderOffset == kEscape32) {
    next(8, extra.LocalHeaderOffset);
  }
  if (header.DiskStart == kEscape16) {
    uint64_t disk = 0;
    next(2, disk);
    extra.DiskStart = static_cast<uint32_t>(disk);
  }
  return extra;
}

std::optional<std::u16string> readUnicodeNameBlock(ByteSpan data) {
  if (data.size() < 8 || readU32(data, 0) != kUnicodeNameSignature) {
    return std::nullopt;
  }
  const uint64_t declared = readU32(data, 4);
  const size_t count = static_cast<size_t>(std::min<uint64_t>(declared, (data.size() - 8) / 2));
  std::u16string name(count, u'\0');
  for (size_t i = 0; i < count; ++i) {
    name[i] = static_cast<char16_t>(readU16(data, 8 + 2 * i));
  }
  return name;
}

// --- names and dates ---

std::u16string decodeEntryName(ByteSpan nameBytes, uint16_t flags, bool /*oemFileNames*/) {
  const auto* first = reinterpret_cast<const char*>(nameBytes.data());
  std::string_view bytes(first, nameBytes.size());
  if (const size_t zero = bytes.find('\0'); zero != std::string_view::npos) {
    bytes = bytes.substr(0, zero);
  }
  if (isAscii(bytes)) {
    return {bytes.begin(), bytes.end()};
  }
  if ((flags & kFlagUtf8Name) != 0) {
    return codepage::utf8ToUtf16(bytes);
  }
  // OEM and ANSI are both code page 936 on this system, so the OEM-to-ANSI step is the
  // identity and the bytes go to UTF-16 directly.
  return codepage::cp936ToUtf16(bytes);
}

TZFDosDateTime decodeDosDateTime(uint16_t date, uint16_t time) noexcept {
  TZFDosDateTime t;
  t.Second = (time & 0x1F) * 2;
  t.Minute = (time >> 5) & 0x3F;
  t.Hour = (time >> 11) & 0x1F;
  t.Day = date & 0x1F;
  t.Month = (date >> 5) & 0x0F;
  t.Year = 1980 + ((date >> 9) & 0x7F);
  return t;
}

} // namespace vakdune::zip
