#pragma once

#include "platform/Dialogs.h"
#include "platform/Stream.h"
#include "zip/DirManager.h"
#include "zip/ZFTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune::zip {

// The archive component on its reading side: opens a ZIP file, builds its directory,
// extracts entries (ExtractOperation.cpp) and releases the file. It owns the archive stream and
// the directory while an archive is open; destroying it releases the archive.
class TZFBaseArchiver {
public:
  // Open mode of OpenForReading that asks for a new archive, which this reader refuses.
  static constexpr uint16_t kCreateMode = 0xFFFF;
  // Read access, others may read but not write: what the installation uses.
  static constexpr uint16_t kReadSharedMode = 32;

  TZFBaseArchiver() = default;
  TZFBaseArchiver(const TZFBaseArchiver&) = delete;
  TZFBaseArchiver& operator=(const TZFBaseArchiver&) = delete;
  virtual ~TZFBaseArchiver();

  // Settings. Name prefixes the component's error texts ("Archiver" in the program).
  std::string Name;
  std::u16string FileName;
  std::u16string BaseDir;
  std::vector<std::u16string> FileMasks;
  std::vector<std::u16string> ExclusionMasks;
  std::string Password;
  bool ExtractCorruptedFiles = false;
  bool InMemory = false;
  TZFSpanningMode SpanningMode = smNone;
  zip::SpanningOptions SpanningOptions;
  ArchiverOptions Options;

  // Events; a default applies where a handler is not assigned.
  TZFProgressEvent OnOverallProgress;
  TZFFileProgressEvent OnFileProgress;
  TZFConfirmProcessFileEvent OnConfirmProcessFile;
  TZFOnExtractFileEvent OnExtractFile;
  TZFConfirmOverwriteEvent OnConfirmOverwrite;
  TZFOnPasswordEvent OnPassword;
  TZFProcessFileFailureEvent OnProcessFileFailure;
  TZFOnDiskFullEvent OnDiskFull;
  NotifyEvent AfterOpen;

  // Where the default dialogs are shown; not owned. Null: there is nobody to ask, and
  // each default answers as a declined or cancelled dialog would.
  vakdune::Dialogs* DialogsForDefaults = nullptr;

  // Opens FileName for reading. `mode` bits 0-1 give the access (0 read, 1 write, 2 both)
  // and bits 4-7 what others may do (2 read, 3 write, 4 both, else nothing). Failures
  // raise EZFException, or EFOpenError when the system refuses the file.
  void OpenForReading(uint16_t mode = kReadSharedMode);
  // Opens an archive held by a stream the caller provides (memory for tests and fuzzers);
  // FileName only names it, no file is looked at.
  void OpenForReading(std::unique_ptr<vakdune::Stream> stream, uint16_t mode = kReadSharedMode);
  // Closes the archive and drops the directory; raises nothing.
  void ReleaseArchive() noexcept;

  [[nodiscard]] bool IsOpen() const noexcept { return isOpen_; }
  [[nodiscard]] uint16_t OpenMode() const noexcept { return openMode_; }

  // The directory; null when none is held (closed, or an open failed before making it).
  [[nodiscard]] const TZFDirManager* Directory() const noexcept { return directory_.get(); }
  [[nodiscard]] vakdune::Stream* ArchiveStream() const noexcept { return stream_.get(); }
  [[nodiscard]] size_t EntryCount() const noexcept;
  // Entry access: an index outside the directory raises kErrEntryIndex (reading) or
  // kErrEntryUpdateIndex (updating).
  [[nodiscard]] const TDirItem& Entry(int64_t index) const;
  [[nodiscard]] TDirItem& EntryForUpdate(int64_t index);
  // Position of a name, letter case ignored (the last of equal names); -1 when absent.
  [[nodiscard]] int32_t IndexOfName(std::u16string_view name) const;
  [[nodiscard]] uint64_t DirectoryStart() const noexcept;
  [[nodiscard]] uint64_t PrefixSize() const noexcept;
  [[nodiscard]] bool WasRebuilt() const noexcept;

  // Extraction side, defined in ExtractOperation.cpp.
  void ExtractByMasks();
  [[nodiscard]] const OperationResult& LastResult() const;

protected:
  // The extraction reads these: the open stream, the directory (its entries' marks are
  // updated through it), the dialogs of the defaults, the unit's lock and the caches.
  std::unique_ptr<vakdune::Stream> stream_;
  std::unique_ptr<TZFDirManager> directory_;
  OperationResult lastResult_;
  std::u16string workingFolderCache_;
  // The unit's re-entrant lock, held by operations that touch shared state.
  static std::recursive_mutex unitLock_;

  // FileName as a path of the file system (UTF-8).
  [[nodiscard]] std::string fileNamePath() const;

private:
  void checkCanOpen(uint16_t mode, bool fromFile) const;
  void openFileStream();
  void openArchive();
  void OpenPlainArchive(bool testRemovable);
  void OpenExeArchive();
  void DetectMultiPart();
  [[nodiscard]] bool IsRemovable() const;
  [[nodiscard]] bool PartExists(uint32_t partIndex) const;

  bool isOpen_ = false;
  uint16_t openMode_ = 0;
  // The stream came from the caller: there is no file and there are no other parts.
  bool streamProvided_ = false;
};

// The ZIP archiver: the base component's reading side for ZIP files.
class TZipArchiver : public TZFBaseArchiver {
public:
  TZipArchiver() = default;
  ~TZipArchiver() override = default;
  TZipArchiver(const TZipArchiver&) = delete;
  TZipArchiver& operator=(const TZipArchiver&) = delete;
};

// Name of part k (counted from 0, carrying the number k + 1) of a split archive:
// "dat_002.zip" with advanced naming, "dat.Z02" without.
[[nodiscard]] std::u16string splitPartName(std::u16string_view fileName, uint32_t partIndex,
                                           bool advancedNaming);

} // namespace vakdune::zip
