#pragma once

#include "platform/Stream.h"
#include "zip/DirArray.h"
#include "zip/ZFTypes.h"
#include "zip/ZipRecords.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vakdune::zip {

// How the directory decodes names and whether it may be rebuilt, as the component sets it.
struct DirSettings {
  bool OEMFileNames = true;
  TZFSpanningMode SpanningMode = smNone;
};

// The directory of an open archive: its end records, its entries and where the archive
// starts in the file. It reads the stream it is given and never writes to it.
class TZFDirManager {
public:
  static constexpr size_t kEndSearchWindow = 65600;
  static constexpr size_t kScanChunk = 65535;
  static constexpr size_t kPrefixScanChunk = 10000;
  static constexpr uint16_t kRebuildExtraLimit = 260;

  explicit TZFDirManager(Stream& stream);

  [[nodiscard]] Stream& ArchiveStream() const noexcept { return stream_; }

  TZFDirArray Entries;
  zip::EndRecord EndRecord;
  std::string EndComment;
  zip::Zip64Locator Zip64Locator;
  zip::Zip64EndRecord Zip64EndRecord;
  bool HasZip64 = false;
  uint64_t PrefixSize = 0;
  uint64_t DirectoryStart = 0;
  // The directory came from the local headers, not from the central directory.
  bool WasRebuilt = false;

  // Searches the last 65,600 bytes backwards for an end record whose comment reaches
  // exactly to the end of the file; fills EndRecord and EndComment and returns its
  // position, or nothing (EndRecord all zero) when no candidate fits.
  std::optional<uint64_t> FindEndRecord();

  // Reads the central directory, or rebuilds it from the local headers when it cannot be
  // read. Raises kErrZip64EndRecordMissing for a Zip64 locator without its end record,
  // kErrInvalidArchive when there is nothing to rebuild from, kErrRebuildMultiPart
  // when a multi-part archive would need a rebuild, and kErrArchiveDamaged when entries of
  // the central directory share bytes (a few compressed bytes would otherwise be written
  // once per entry that points at them).
  void LoadDirectory(const DirSettings& settings);
  void RebuildDirectory(const DirSettings& settings);
  // Finds where the archive's first local header lies and corrects the offsets of an
  // archive whose offsets do not count the data in front of it.
  void FindPrefix(uint64_t endPosition);

  // Disk numbers as the end records give them (escapes resolved).
  [[nodiscard]] uint32_t firstDisk() const noexcept;
  [[nodiscard]] uint32_t lastDisk() const noexcept;
  // The end record's disk number as the multi-part detection needs it, before the Zip64
  // records are read: 0xFFFF is resolved through a Zip64 locator in front of the record.
  [[nodiscard]] uint32_t endRecordDisk() const;

private:
  void reset();
  void readZip64Records(uint64_t& position);
  void readCentralDirectory(uint64_t start, uint64_t count, const DirSettings& settings);
  [[nodiscard]] std::u16string readLocalName(uint64_t position, const LocalHeader& local,
                                             const DirSettings& settings) const;
  [[nodiscard]] bool localHeaderMatchesFirstEntry(uint64_t position) const;
  void correctOffsets();
  void checkEntriesApart() const;

  Stream& stream_;
  std::optional<uint64_t> endPosition_;
};

} // namespace vakdune::zip
