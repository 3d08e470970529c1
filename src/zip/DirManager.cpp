#include "zip/DirManager.h"

#include "zip/BufferedReader.h"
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

// Fills an entry's Zip64 values and name from its extra blocks.
void interpretExtraBlocks(TDirItem& item, std::u16string& name) {
  for (const ExtraBlock& block : item.ExtraBlocks) {
    if (block.BlockId == kZip64ExtraId) {
      const Zip64Extra extra = readZip64Extra(block.BlockData, item.Header);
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

// An entry as a rebuild makes it from a local header: the fields both headers share as
// they are, with attributes guessed from the sizes (a file when it has data or a
// descriptor).
CentralHeader centralHeaderOf(const LocalHeader& local) {
  CentralHeader header;
  static_cast<EntryFields&>(header) = static_cast<const EntryFields&>(local);
  header.Signature = kCentralSignature;
  header.VersionMadeBy = local.VersionNeeded;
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
  void applyTo(CentralHeader& header, uint64_t localPosition) {
    const auto at = find(localPosition);
    const auto descriptor = at ? tryReadRecord<DataDescriptor>(stream_, *at) : std::nullopt;
    if (!descriptor) {
      return;
    }
    header.Crc32 = descriptor->Crc32;
    header.PackedSize = descriptor->PackedSize;
    header.UnpackedSize = descriptor->UnpackedSize;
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
  SignatureScanner scanner_;
  std::optional<uint64_t> searchedFrom_;
  std::optional<uint64_t> foundAt_;
};

} // namespace

TZFDirManager::TZFDirManager(Stream& stream) : stream_(stream) {}

void TZFDirManager::reset() {
  Entries.clear();
  EndRecord = {};
  EndRecord.Signature = kEndSignature;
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
    if (after < kEndRecordSize) {
      continue;
    }
    const auto candidate = zip::EndRecord::parse(std::span(tail).subspan(at));
    if (candidate.CommentLength != after - kEndRecordSize) {
      continue;
    }
    EndRecord = candidate;
    const auto* comment = reinterpret_cast<const char*>(tail.data() + at + kEndRecordSize);
    EndComment.assign(comment, after - kEndRecordSize);
    endPosition_ = tailStart + at;
    return endPosition_;
  }
  return std::nullopt;
}

uint32_t TZFDirManager::endRecordDisk() const {
  if (EndRecord.DiskNumber != kEscape16) {
    return EndRecord.DiskNumber;
  }
  const auto locator =
      endPosition_ && *endPosition_ > kZip64LocatorSize
          ? tryReadRecord<zip::Zip64Locator>(stream_, *endPosition_ - kZip64LocatorSize)
          : std::nullopt;
  if (!locator || locator->Signature != kZip64LocatorSignature) {
    return 0;
  }
  return locator->TotalDisks == 0 ? 0 : locator->TotalDisks - 1;
}

uint32_t TZFDirManager::firstDisk() const noexcept {
  if (EndRecord.DirectoryDisk != kEscape16) {
    return EndRecord.DirectoryDisk;
  }
  return HasZip64 ? Zip64EndRecord.DirectoryDisk : 0;
}

uint32_t TZFDirManager::lastDisk() const noexcept {
  if (EndRecord.DiskNumber != kEscape16) {
    return EndRecord.DiskNumber;
  }
  if (!HasZip64) {
    return 0;
  }
  return Zip64Locator.TotalDisks == 0 ? 0 : Zip64Locator.TotalDisks - 1;
}

void TZFDirManager::readZip64Records(uint64_t& position) {
  const auto locator = position > kZip64LocatorSize
                           ? tryReadRecord<zip::Zip64Locator>(stream_, position - kZip64LocatorSize)
                           : std::nullopt;
  if (locator && locator->Signature == kZip64LocatorSignature) {
    Zip64Locator = *locator;
    HasZip64 = true;
    position -= kZip64LocatorSize;
  }
  if (!HasZip64) {
    return;
  }
  const auto record = position > kZip64EndRecordSize
                          ? tryReadRecord<zip::Zip64EndRecord>(stream_, Zip64Locator.Zip64EndOffset)
                          : std::nullopt;
  if (!record || record->Signature != kZip64EndSignature) {
    throw EZFException(kErrZip64EndRecordMissing);
  }
  Zip64EndRecord = *record;
  position -= kZip64EndRecordSize;
}

void TZFDirManager::LoadDirectory(const DirSettings& settings) {
  reset();
  auto found = FindEndRecord();
  if (!found) {
    RebuildDirectory(settings);
    return;
  }
  uint64_t position = *found;
  readZip64Records(position);
  if (!HasZip64 && EndRecord.TotalEntries == kEscape16) {
    RebuildDirectory(settings);
    return;
  }
  const uint64_t directorySize = HasZip64 ? Zip64EndRecord.DirectorySize : EndRecord.DirectorySize;
  const uint64_t count =
      HasZip64 ? (Zip64EndRecord.TotalEntries & 0xFFFFFFFFU) : EndRecord.TotalEntries;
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
    checkEntriesApart();
  }
}

void TZFDirManager::readCentralDirectory(uint64_t start, uint64_t count,
                                         const DirSettings& settings) {
  BufferedReader reader(stream_, start);
  // Room only for as many headers as the rest of the file could hold.
  Entries.grow(static_cast<size_t>(
      std::min<uint64_t>(count, remainingFrom(stream_.size(), start) / kCentralHeaderSize)));
  for (uint64_t i = 0; i < count; ++i) {
    if (i == 0) {
      DirectoryStart = reader.position();
    }
    RecordBytes<CentralHeader> headerBytes{};
    reader.readExact(headerBytes);
    TDirItem item;
    item.Header = CentralHeader::parse(headerBytes);
    const std::vector<std::byte> nameBytes = reader.readBytes(item.Header.NameLength);
    std::u16string name = decodeEntryName(nameBytes, item.Header.Flags, settings.OEMFileNames);
    item.ExtraBlocks = splitExtraField(reader.readBytes(item.Header.ExtraLength));
    interpretExtraBlocks(item, name);
    const std::vector<std::byte> comment = reader.readBytes(item.Header.CommentLength);
    item.EntryComment.assign(reinterpret_cast<const char*>(comment.data()), comment.size());
    const size_t index = Entries.append(std::move(item));
    Entries.setEntryName(index, std::move(name));
  }
}

void TZFDirManager::RebuildDirectory(const DirSettings& settings) {
  Entries.clear();
  WasRebuilt = true;
  if (settings.SpanningMode != smNone) {
    throw EZFException(kErrRebuildMultiPart);
  }
  const uint64_t size = stream_.size();
  SignatureScanner localScanner(stream_, kScanChunk);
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
    const auto local = readRecord<LocalHeader>(stream_, *position);
    // Every candidate counts, even one found inside another entry's data, unless its
    // sizes cannot belong to this file.
    if (local.PackedSize < size && local.ExtraLength <= kRebuildExtraLimit) {
      TDirItem item;
      item.Header = centralHeaderOf(local);
      if ((local.Flags & kFlagDataDescriptor) != 0) {
        descriptors.applyTo(item.Header, *position);
      }
      item.setLocalHeaderOffset(*position);
      const size_t index = Entries.append(std::move(item));
      Entries.setEntryName(index, readLocalName(*position, local, settings));
    }
    position = nextLocalHeader(*position + 4);
  }
  DirectoryStart = size;
}

std::u16string TZFDirManager::readLocalName(uint64_t position, const LocalHeader& local,
                                            const DirSettings& settings) const {
  const uint64_t nameStart = position + kLocalHeaderSize;
  if (local.NameLength == 0 || remainingFrom(stream_.size(), nameStart) < local.NameLength) {
    return {};
  }
  std::vector<std::byte> nameBytes(local.NameLength);
  stream_.seek(nameStart);
  stream_.readExact(nameBytes);
  return decodeEntryName(nameBytes, local.Flags, settings.OEMFileNames);
}

bool TZFDirManager::localHeaderMatchesFirstEntry(uint64_t position) const {
  const auto local = tryReadRecord<LocalHeader>(stream_, position);
  if (!local || remainingFrom(stream_.size(), position + kLocalHeaderSize) < local->NameLength ||
      local->Signature != kLocalSignature) {
    return false;
  }
  if (position == 0) {
    return true;
  }
  const CentralHeader& first = Entries[0].Header;
  return local->VersionNeeded == first.VersionNeeded && local->Method == first.Method &&
         local->DosTime == first.DosTime && local->DosDate == first.DosDate &&
         local->Crc32 == first.Crc32 && local->PackedSize == first.PackedSize &&
         local->UnpackedSize == first.UnpackedSize;
}

void TZFDirManager::FindPrefix(uint64_t endPosition) {
  if (EndRecord.TotalEntries == 0 || Entries.empty()) {
    PrefixSize = endPosition;
    return;
  }
  const uint64_t size = stream_.size();
  SignatureScanner scanner(stream_, kPrefixScanChunk);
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

void TZFDirManager::checkEntriesApart() const {
  // Each entry takes at least its local header, its name (the same in both headers) and
  // its compressed data from its offset on. The lower bound keeps the check from refusing
  // an archive whose local extra fields are longer than the central ones.
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  ranges.reserve(Entries.count());
  for (size_t i = 0; i < Entries.count(); ++i) {
    const TDirItem& entry = Entries[i];
    const uint64_t start = entry.localHeaderOffset();
    const uint64_t length = kLocalHeaderSize + entry.Header.NameLength + entry.packedSize();
    ranges.emplace_back(start, length > UINT64_MAX - start ? UINT64_MAX : start + length);
  }
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].first < ranges[i - 1].second) {
      throw EZFException(kErrArchiveDamaged);
    }
  }
}

void TZFDirManager::correctOffsets() {
  const auto prefix = static_cast<uint32_t>(PrefixSize & 0xFFFFFFFFU);
  for (size_t i = 0; i < Entries.count(); ++i) {
    if (Entries[i].Header.PackedSize == 0) {
      continue;
    }
    // Offsets written relative to the archive's own start are moved past the prefix;
    // offsets that already count it are left alone.
    if (Entries[i].Header.LocalHeaderOffset >= prefix) {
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
