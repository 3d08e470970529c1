#include "zip/ZipRecords.h"

#include "platform/CodePage.h"

#include <algorithm>

namespace vakdune::zip {

namespace {

bool isAscii(std::string_view bytes) noexcept {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

// --- extra field ---

std::vector<ExtraBlock> splitExtraField(ByteSpan field) {
  std::vector<ExtraBlock> blocks;
  size_t consumed = 0;
  while (field.size() - consumed >= 4) {
    ExtraBlock block;
    block.BlockId = le::load16(field, consumed);
    const size_t declared = le::load16(field, consumed + 2);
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

Zip64Extra readZip64Extra(ByteSpan data, const CentralHeader& header) noexcept {
  Zip64Extra extra;
  extra.Present = true;
  size_t taken = 0;
  // Takes the next value when the block has any byte left for it.
  const auto next = [&](size_t width, uint64_t& value) {
    if (taken < data.size()) {
      value = le::loadPartial(data, taken, width);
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
  if (data.size() < 8 || le::load32(data, 0) != kUnicodeNameSignature) {
    return std::nullopt;
  }
  const uint64_t declared = le::load32(data, 4);
  const size_t count = static_cast<size_t>(std::min<uint64_t>(declared, (data.size() - 8) / 2));
  std::u16string name(count, u'\0');
  for (size_t i = 0; i < count; ++i) {
    name[i] = static_cast<char16_t>(le::load16(data, 8 + 2 * i));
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

DosDateTime decodeDosDateTime(uint16_t date, uint16_t time) noexcept {
  DosDateTime t;
  t.Second = (time & 0x1F) * 2;
  t.Minute = (time >> 5) & 0x3F;
  t.Hour = (time >> 11) & 0x1F;
  t.Day = date & 0x1F;
  t.Month = (date >> 5) & 0x0F;
  t.Year = 1980 + ((date >> 9) & 0x7F);
  return t;
}

} // namespace vakdune::zip
