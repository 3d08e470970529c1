#include "zip/DirManager.h"

#include "zip/SignatureScanner.h"
#include "zip/ZFConst.h"
#include "zip/ZFExcept.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace vakdune::zip {

namespace {

uint64_t remainingFrom(uint64_t size, uint64_t position) noexcept {
  return position < size ? size - position : 0;
}

// Reads exactly `out.size()` bytes at a position, or reports that the stream ends first.
bool readAt(Stream& stream, uint64_t position, std::span<std::byte> out) {
  if (remainingFrom(stream.size(), position) < out.size()) {
    return false;
  }
  stream.seek(position);
  return stream.read(out) == out.size();
}

// Fills an entry's Zip64 values and name from its extra blocks.
void interpretExtraBlocks(TDirItem& item, const TZFCentralHeader& header, std::u16string& name) {
  for (const TZFExtraBlock& block : item.ExtraBlocks) {
    if (block.BlockId == kZip64ExtraId) {
      const TZFZip64Extra extra = readZip64Extra(block.BlockData, header);
      item.HasZip64Extra = true;
      item.UnpackedSize64 = extra.UnpackedSize;
      item.PackedSize64 = extra.PackedSize;
      item.LocalHeaderOffset64 = extra.LocalHeaderOffset;
      item.DiskStart64 = extra.DiskStart;
    } else if (block.BlockId == kUnicodeNameExtraId) {
      if (auto unicodeName = readUnicodeNameBlock(block.BlockData)) {
        name = std::move(*unicodeName);
      }
    }
  }
}

// An entry as a rebuild makes it from a local header: what the central header would hold,
// with attributes guessed from the sizes (a file when it has data or a descriptor).
TZFCentralHeader centralHeaderOf(const TZFLocalHeader& local) {
  TZFCentralHeader header;
  header.Signature = kCentralSignature;
  header.VersionMadeBy = local.VersionNeeded;
  header.VersionNeeded = local.VersionNeeded;
  header.Flags = local.Flags;
  header.Method = local.Method;
  header.DosTime = local.DosTime;
  header.DosDate = local.DosDate;
  header.Crc32 = local.Crc32;
  header.PackedSize = local.PackedSize;
  header.UnpackedSize = local.UnpackedSize;
  header.NameLength = local.NameLength;
  header.ExtraLength = local.ExtraLength;
  const bool dataDescriptor = (local.Flags & kFlagDataDescriptor) != 0;
  header.ExternalAttributes = (local.UnpackedSize != 0 || dataDescriptor) ? 0x20 : 0x10;
  return header;
}

// Finds the data descriptor that follows a local header. The descriptor found from one
// position is also the first from any later position up to it, so each search goes on
// from where the last one ended instead of rereading the file.
class DescriptorFinder {
public:
  explicit DescriptorFinder(Stream& stream)
      : stream_(stream), scanner_(stream, TZFDirManager::kScanChunk) {}

  // Takes the CRC-32 and sizes of the first descriptor at or after the local header; a
  // descriptor that the file ends inside leaves the local header's values.
  void applyTo(TZFCentralHeader& header, uint64_t localPosition) {
    const auto at = find(localPosition);
    std::array<std::byte, kDataDescriptorSize> bytes{};
    if (!at || !readAt(stream_, *at, bytes)) {
      return;
    }
    const TZFDataDescriptor descriptor = TZFDataDescriptor::parse(bytes);
    header.Crc32 = descriptor.Crc32;
    header.PackedSize = descriptor.PackedSize;
    header.UnpackedSize = descriptor.UnpackedSize;
  }

private:
  std::optional<uint64_t> find(uint64_t from) {
    if (!searchedFrom_ || from < *searchedFrom_ || (foundAt_ && from > *foundAt_)) {
      searchedFrom_ = from;
      foundAt_ = scanner_.find(from, kDataDescriptorSignature);
    }
    return foundAt_;
  }

  Stream& stream_;
  TZFSignatureScanner scanner_;
  std::optional<uint64_t> searchedFrom_;
  std::optional<uint64_t> foundAt_;
};

} // namespace

TZFDirManager::TZFDirManager(Stream& stream) : stream_(stream) {}

void TZFDirManager::reset() {
  Entries.clear();
  EndRecord = {};
  writeU32(EndRecord, 0, kEndSignature);
  EndComment.clear();
  Zip64Locator = {};
  Zip64EndRecord = {};
  HasZip64 = false;
  PrefixSize = 0;
  DirectoryStart = 0;
  WasRebuilt = false;
  endPosition_.reset();
}

std::optional<uint64_t> TZFDirManager::FindEndRecord() {
  EndRecord = {};
  EndComment.clear();
  endPosition_.reset();
  const uint64_t size = stream_.size();
  const auto window = static_cast<size_t>(std::min<uint64_t>(size, kEndSearchWindow));
  if (window < kEndRecordSize) {
    return std::nullopt;
  }
  std::vector<std::byte> tail(window);
  stream_.seek(size - window);
  stream_.readExact(tail);
  const uint64_t tailStart = size - window;
  // Backwards, so the candidate nearest the end that fits wins.
  for (size_t k = window - 1; k >= 3; --k) {
    const size_t at = k - 3;
    if (tail[k] != std::byte{6} || !hasSignature(tail, at, kEndSignature)) {
      continue;
    }
    const size_t after = window - at;
    if (after < kEndRecordSize || readU16(tail, at + 20) != after - kEndRecordSize) {
      continue;
    }
    std::copy_n(tail.begin() + static_cast<ptrdiff_t>(at), kEndRecordSize, EndRecord.begin());
    const auto* comment = reinterpret_cast<const char*>(tail.data() + at + kEndRecordSize);
    EndComment.assign(comment, after - kEndRecordSize);
    endPosition_ = tailStart + at;
    return endPosition_;
  }
  return std::nullopt;
}

uint32_t TZFDirManager::endRecordDisk() const {
  const TZFEndRecord end = endRecord();
  if (end.DiskNumber != kEscape16) {
    return end.DiskNumber;
  }
  std::array<std::byte, kZip64LocatorSize> locator{};
  if (!endPosition_ || *endPosition_ <= kZip64LocatorSize ||
      !readAt(stream_, *endPosition_ - kZip64LocatorSize, locator) ||
      readU32(locator, 0) != kZip64LocatorSignature) {
    return 0;
  }
  const uint32_t disks = TZFZip64Locator::parse(locator).TotalDisks;
  return disks == 0 ? 0 : disks - 1;
}

uint32_t TZFDirManager::firstDisk() const noexcept {
  const TZFEndRecord end = endRecord();
  if (end.DirectoryDisk != kEscape16) {
    return end.DirectoryDisk;
  }
  return HasZip64 ? zip64EndRecord().DirectoryDisk : 0;
}

uint32_t TZFDirManager::lastDisk() const noexcept {
  const TZFEndRecord end = endRecord();
  if (end.DiskNumber != kEscape16) {
    return end.DiskNumber;
  }
  if (!HasZip64) {
    return 0;
  }
  const uint32_t disks = zip64Locator().TotalDisks;
  return disks == 0 ? 0 : disks - 1;
}

void TZFDirManager::readZip64Records(uint64_t& position) {
  std::array<std::byte, kZip64LocatorSize> locator{};
  if (position > kZip64LocatorSize && readAt(stream_, position - kZip64LocatorSize, locator) &&
      readU32(locator, 0) == kZip64LocatorSignature) {
    Zip64Locator = locator;
    HasZip64 = true;
    position -= kZip64LocatorSize;
  }
  if (!HasZip64) {
    return;
  }
  std::array<std::byte, kZip64EndRecordSize> record{};
  if (position <= kZip64EndRecordSize || !readAt(stream_, zip64Locator().Zip64EndOffset, record) ||
      readU32(record, 0) != kZip64EndSignature) {
    throw EZFException(kErrZip64EndRecordMissing);
  }
  Zip64EndRecord = record;
  position -= kZip64EndRecordSize;
}

void TZFDirManager::LoadDirectory(const TZFDirSettings& settings) {
  reset();
  auto found = FindEndRecord();
  if (!found) {
    RebuildDirectory(settings);
    return;
  }
  uint64_t position = *found;
  readZip64Records(position);
  const TZFEndRecord end = endRecord();
  if (!HasZip64 && end.TotalEntries == kEscape16) {
    RebuildDirectory(settings);
    return;
  }
  const uint64_t directorySize = HasZip64 ? zip64EndRecord().DirectorySize : end.DirectorySize;
  const uint64_t count =
      HasZip64 ? (zip64EndRecord().TotalEntries & 0xFFFFFFFFU) : end.TotalEntries;
  try {
    // A directory larger than what lies in front of the end record cannot be read.
    if (directorySize > position) {
      throw EReadError();
    }
    readCentralDirectory(position - directorySize, count, settings);
  } catch (const std::exception&) {
    RebuildDirectory(settings);
    return;
  }
  if (lastDisk() == 0) {
    FindPrefix(position);
  }
}

void TZFDirManager::readCentralDirectory(uint64_t start, uint64_t count,
                                         const TZFDirSettings& settings) {
  TZFBufferedReader reader(stream_, start);
  // Room only for as many headers as the rest of the file could hold.
  Entries.grow(static_cast<size_t>(
      std::min<uint64_t>(count, remainingFrom(stream_.size(), start) / kCentralHeaderSize)));
  for (uint64_t i = 0; i < count; ++i) {
    if (i == 0) {
      DirectoryStart = reader.position();
    }
    TDirItem item;
    reader.readExact(item.CentralHeader);
    const TZFCentralHeader header = item.header();
    const std::vector<std::byte> nameBytes = reader.readBytes(header.NameLength);
    std::u16string name = decodeEntryName(nameBytes, header.Flags, settings.OEMFileNames);
    item.ExtraBlocks = splitExtraField(reader.readBytes(header.ExtraLength));
    interpretExtraBlocks(item, header, name);
    const std::vector<std::byte> comment = reader.readBytes(header.CommentLength);
    item.EntryComment.assign(reinterpret_cast<const char*>(comment.data()), comment.size());
    const size_t index = Entries.append(std::move(item));
    Entries.setEntryName(index, std::move(name));
  }
}

void TZFDirManager::RebuildDirectory(const TZFDirSettings& settings) {
  Entries.clear();
  WasRebuilt = true;
  if (settings.SpanningMode != smNone) {
    throw EZFException(kErrRebuildMultiPart);
  }
  const uint64_t size = stream_.size();
  TZFSignatureScanner localScanner(stream_, kScanChunk);
  DescriptorFinder descriptors(stream_);
  const auto nextLocalHeader = [&](uint64_t from) -> std::optional<uint64_t> {
    const auto found = localScanner.find(from, kLocalSignature);
    if (!found || remainingFrom(size, *found) < kLocalHeaderSize) {
      return std::nullopt;
    }
    return found;
  };

  auto position = nextLocalHeader(0);
  if (!position) {
    throw EZFException(kErrInvalidArchive);
  }
  while (position) {
    std::array<std::byte, kLocalHeaderSize> bytes{};
    stream_.seek(*position);
    stream_.readExact(bytes);
    const TZFLocalHeader local = TZFLocalHeader::parse(bytes);
    // Every candidate counts, even one found inside another entry's data, unless its
    // sizes cannot belong to this file.
    if (local.PackedSize < size && local.ExtraLength <= kRebuildExtraLimit) {
      TZFCentralHeader header = centralHeaderOf(local);
      if ((local.Flags & kFlagDataDescriptor) != 0) {
        descriptors.applyTo(header, *position);
      }
      TDirItem item;
      item.setCentralHeader(header);
      item.setLocalHeaderOffset(*position);
      const size_t index = Entries.append(std::move(item));
      Entries.setEntryName(index, readLocalName(*position, local, settings));
    }
    position = nextLocalHeader(*position + 4);
  }
  DirectoryStart = size;
}

std::u16string TZFDirManager::readLocalName(uint64_t position, const TZFLocalHeader& local,
                                            const TZFDirSettings& settings) const {
  const uint64_t nameStart = position + kLocalHeaderSize;
  std::vector<std::byte> nameBytes(local.NameLength);
  if (local.NameLength == 0 || !readAt(stream_, nameStart, nameBytes)) {
    return {};
  }
  return decodeEntryName(nameBytes, local.Flags, settings.OEMFileNames);
}

bool TZFDirManager::localHeaderMatchesFirstEntry(uint64_t position) const {
  std::array<std::byte, kLocalHeaderSize> bytes{};
  if (!readAt(stream_, position, bytes)) {
    return false;
  }
  const TZFLocalHeader local = TZFLocalHeader::parse(bytes);
  if (remainingFrom(stream_.size(), position + kLocalHeaderSize) < local.NameLength ||
      local.Signature != kLocalSignature) {
    return false;
  }
  if (position == 0) {
    return true;
  }
  const TDirItem& first = Entries[0];
  return local.VersionNeeded == first.versionNeeded() && local.Method == first.method() &&
         local.DosTime == first.dosTime() && local.DosDate == first.dosDate() &&
         local.Crc32 == first.crc32() && local.PackedSize == first.packedSize32() &&
         local.UnpackedSize == first.unpackedSize32();
}

void TZFDirManager::FindPrefix(uint64_t endPosition) {
  if (endRecord().TotalEntries == 0 || Entries.empty()) {
    PrefixSize = endPosition;
    return;
  }
  const uint64_t size = stream_.size();
  TZFSignatureScanner scanner(stream_, kPrefixScanChunk);
  uint64_t start = Entries[0].localHeaderOffset();
  PrefixSize = 0;
  while (start < size) {
    const auto found = scanner.find(start, kLocalSignature);
    if (!found) {
      break;
    }
    if (localHeaderMatchesFirstEntry(*found)) {
      PrefixSize = *found;
      break;
    }
    start = *found + 1;
  }
  correctOffsets();
}

void TZFDirManager::correctOffsets() {
  const auto prefix = static_cast<uint32_t>(PrefixSize & 0xFFFFFFFFU);
  for (size_t i = 0; i < Entries.count(); ++i) {
    if (Entries[i].packedSize32() == 0) {
      continue;
    }
    // Offsets written relative to the archive's own start are moved past the prefix;
    // offsets that already count it are left alone.
    if (Entries[i].localHeaderOffset32() >= prefix) {
      return;
    }
    for (size_t j = 0; j < Entries.count(); ++j) {
      if (!Entries[j].isFolder()) {
        Entries[j].addToLocalHeaderOffset(prefix);
      }
    }
    return;
  }
}

} // namespace vakdune::zip
