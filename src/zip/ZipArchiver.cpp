/*
 * Opens a ZIP archive for reading, from a named file or from a caller's stream, and answers
 * questions about its directory. Both OpenForReading overloads check the request and release any
 * archive held. openArchive then takes the self-extractor or plain path by extension; each path
 * opens a stream if none is held, finds the end record and runs DetectMultiPart. A multi-part
 * result aborts the open; otherwise the directory loads and AfterOpen is raised.
 */
#include "zip/ZipArchiver.h"

#include "platform/CodePage.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "zip/ZFConst.h"
#include "zip/ZFExcept.h"

#include <cstdio>

namespace vakdune::zip {

std::recursive_mutex TZFBaseArchiver::unitLock_;

namespace {

bool isSeparator(char16_t c) noexcept {
  return c == u'\\' || c == u'/' || c == u':';
}

// Position just after the last folder separator (or drive colon), 0 when there is none.
size_t namePartStart(std::u16string_view path) noexcept {
  // Scans from the end: 'C:\a\b.zip' gives 5, where 'b.zip' starts, and 'C:x' gives 2, just after
  // the drive colon.
  for (size_t i = path.size(); i > 0; --i) {
    if (isSeparator(path[i - 1])) {
      return i;
    }
  }
  return 0;
}

std::u16string_view namePart(std::u16string_view path) noexcept {
  return path.substr(namePartStart(path));
}

// The extension of the name part, from its last "." (empty when it has none).
std::u16string_view extensionOf(std::u16string_view path) noexcept {
  const std::u16string_view name = namePart(path);
  // Only the name part is searched, so a dot in a folder name never counts: 'dir.v1\data' has no
  // extension.
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string_view{} : name.substr(dot);
}

// Folder and name without extension: the path up to the name part's last ".".
std::u16string_view withoutExtension(std::u16string_view path) noexcept {
  return path.substr(0, path.size() - extensionOf(path).size());
}

std::u16string asciiNumber(uint32_t number, int width) {
  char buffer[16];
  // Zero-padded to the width: 2 with width 3 gives '002'.
  std::snprintf(buffer, sizeof buffer, "%0*u", width, number);
  return codepage::utf8ToUtf16(buffer);
}

vakdune::FileAccess accessOfMode(uint16_t mode) noexcept {
  switch (mode & 0x3) {
  case 0: return vakdune::FileAccess::Read;
  case 1: return vakdune::FileAccess::Write;
  default: return vakdune::FileAccess::ReadWrite;
  }
}

vakdune::FileShare sharingOfMode(uint16_t mode) noexcept {
  // The default mode 32 has 2 in bits 4-7, so others may read; its bits 0-1 are 0, so the file
  // opens for reading only.
  switch ((mode >> 4) & 0xF) {
  case 2: return vakdune::FileShare::Read;
  case 3: return vakdune::FileShare::Write;
  case 4: return vakdune::FileShare::ReadWrite;
  default: return vakdune::FileShare::None;
  }
}

} // namespace

std::u16string splitPartName(std::u16string_view fileName, uint32_t partIndex,
                             bool advancedNaming) {
  // Part index 0 of 'a.zip' gives 'a_001.zip' with advanced naming and 'a.Z01' without.
  const uint32_t number = partIndex + 1;
  std::u16string name(withoutExtension(fileName));
  if (advancedNaming) {
    return name + u"_" + asciiNumber(number, 3) + std::u16string(extensionOf(fileName));
  }
  return name + u".Z" + asciiNumber(number, 2);
}

TZFBaseArchiver::~TZFBaseArchiver() {
  ReleaseArchive();
}

std::string TZFBaseArchiver::fileNamePath() const {
  return codepage::utf16ToUtf8(FileName);
}

void TZFBaseArchiver::checkCanOpen(uint16_t mode, bool fromFile) const {
  if (fromFile && !InMemory && namePart(FileName).empty()) {
    throw EZFException(kErrBlankFileName, this);
  }
  if (mode == kCreateMode) {
    // This component only reads; asking it for a new archive is refused.
    throw EZFException(kErrReadOnlyMode, this);
  }
  // A missing file passes here when spanning is set or the drive is removable; OpenPlainArchive
  // then takes it as a spanned archive.
  if (fromFile && !vakdune::fs::fileExists(fileNamePath()) && SpanningMode != smSpanning &&
      !IsRemovable()) {
    throw EZFException(kErrFileNotFound, this, {fileNamePath()});
  }
  if (InMemory) {
    throw EZFException(kErrInMemoryOnly, this, {fileNamePath()});
  }
}

void TZFBaseArchiver::OpenForReading(uint16_t mode) {
  checkCanOpen(mode, true);
  // Any held archive is released only after the checks pass, so a refused open leaves it open.
  ReleaseArchive();
  openMode_ = mode;
  streamProvided_ = false;
  openArchive();
}

void TZFBaseArchiver::OpenForReading(std::unique_ptr<vakdune::Stream> stream, uint16_t mode) {
  if (!stream) {
    throw EZFException(kErrNilPointer, this);
  }
  checkCanOpen(mode, false);
  ReleaseArchive();
  openMode_ = mode;
  streamProvided_ = true;
  stream_ = std::move(stream);
  openArchive();
}

void TZFBaseArchiver::openArchive() {
  SpanningMode = smNone;
  if (codepage::toLower(extensionOf(FileName)).starts_with(u".exe")) {
    OpenExeArchive();
  } else {
    OpenPlainArchive(true);
  }
  // A multi-part archive would need its other parts asked for; this reader has no way
  // to ask, which ends the open as a declined request does.
  if (SpanningMode != smNone) {
    throw EZFException(kErrOpenAborted, this);
  }
  // The directory loads only after the multi-part check, and isOpen_ is set only once loading has
  // returned.
  directory_->LoadDirectory({Options.OEMFileNames, SpanningMode});
  isOpen_ = true;
  if (AfterOpen) {
    AfterOpen(*this);
  }
}

void TZFBaseArchiver::openFileStream() {
  stream_ =
      std::make_unique<vakdune::FileStream>(fileNamePath(), vakdune::FileStream::Mode::OpenExisting,
                                            accessOfMode(openMode_), sharingOfMode(openMode_));
}

void TZFBaseArchiver::OpenPlainArchive(bool testRemovable) {
  directory_.reset();
  // A missing file on a removable drive is taken as a disk not yet inserted: no directory or
  // stream is made, and openArchive then aborts the open.
  if (testRemovable && !streamProvided_ && !vakdune::fs::fileExists(fileNamePath()) &&
      IsRemovable()) {
    SpanningMode = smSpanning;
    return;
  }
  if (!stream_) {
    openFileStream();
  }
  directory_ = std::make_unique<TZFDirManager>(*stream_);
  directory_->FindEndRecord();
  DetectMultiPart();
}

void TZFBaseArchiver::OpenExeArchive() {
  if (!stream_) {
    openFileStream();
  }
  directory_ = std::make_unique<TZFDirManager>(*stream_);
  if (directory_->FindEndRecord()) {
    DetectMultiPart();
    return;
  }
  // A self-extractor without an archive inside may have its archive beside it.
  directory_.reset();
  SpanningMode = smSplitting;
  if (!streamProvided_) {
    const std::u16string stem(withoutExtension(FileName));
    // Upper case is tried before lower case; when neither exists, the self-extractor's own stream
    // stays and is read again as a plain archive.
    for (const std::u16string& beside : {stem + u".ZIP", stem + u".zip"}) {
      const std::string path = codepage::utf16ToUtf8(beside);
      if (vakdune::fs::fileExists(path)) {
        stream_ = std::make_unique<vakdune::FileStream>(
            path, vakdune::FileStream::Mode::OpenExisting, accessOfMode(openMode_),
            sharingOfMode(openMode_));
        break;
      }
    }
  }
  SpanningMode = smNone;
  OpenPlainArchive(false);
}

void TZFBaseArchiver::DetectMultiPart() {
  // A zero signature means no end record was found; on a removable drive that counts as a spanned
  // archive.
  if (directory_->EndRecord.Signature == 0) {
    SpanningMode = IsRemovable() ? smSpanning : smNone;
    return;
  }
  const uint32_t disk = directory_->endRecordDisk();
  if (disk == 0) {
    SpanningMode = smNone;
    return;
  }
  SpanningMode = smSplitting;
  // Checks the part for index disk - 1: with disk 2 that is 'a_002.zip' or 'a.Z02'.
  if (PartExists(disk - 1)) {
    return;
  }
  // The other naming is tried; when it finds the part, that naming stays switched for later part
  // names.
  SpanningOptions.AdvancedNaming = !SpanningOptions.AdvancedNaming;
  if (PartExists(disk - 1)) {
    return;
  }
  // Neither name exists, so the naming is put back; a name with '.exe' anywhere counts as one
  // part, and any other name as spanned.
  SpanningOptions.AdvancedNaming = !SpanningOptions.AdvancedNaming;
  if (codepage::toLower(FileName).find(u".exe") != std::u16string::npos) {
    SpanningMode = smNone;
  } else {
    SpanningMode = smSpanning; // the disk number is above 0 here
  }
}

bool TZFBaseArchiver::PartExists(uint32_t partIndex) const {
  if (streamProvided_) {
    return false;
  }
  return vakdune::fs::fileExists(
      codepage::utf16ToUtf8(splitPartName(FileName, partIndex, SpanningOptions.AdvancedNaming)));
}

bool TZFBaseArchiver::IsRemovable() const {
  if (streamProvided_) {
    return false;
  }
  if (FileName.size() >= 2 && FileName[1] == u':') {
    const char16_t drive = FileName[0];
    if (drive == u'A' || drive == u'a' || drive == u'B' || drive == u'b') {
      return true;
    }
  }
  return vakdune::fs::isRemovable(fileNamePath());
}

void TZFBaseArchiver::ReleaseArchive() noexcept {
  // A read archive has no pending changes to commit, so closing writes nothing.
  isOpen_ = false;
  directory_.reset();
  stream_.reset();
}

size_t TZFBaseArchiver::EntryCount() const noexcept {
  return directory_ ? directory_->Entries.count() : 0;
}

const TDirItem& TZFBaseArchiver::Entry(int64_t index) const {
  if (!directory_) {
    // Without a directory, every index is out of range; this raise names no component.
    throw EZFException(kErrEntryIndex);
  }
  return directory_->Entries.item(index);
}

TDirItem& TZFBaseArchiver::EntryForUpdate(int64_t index) {
  if (!directory_) {
    throw EZFException(kErrEntryUpdateIndex);
  }
  return directory_->Entries.itemForUpdate(index);
}

int32_t TZFBaseArchiver::IndexOfName(std::u16string_view name) const {
  return directory_ ? directory_->Entries.indexOfName(name) : -1;
}

uint64_t TZFBaseArchiver::DirectoryStart() const noexcept {
  return directory_ ? directory_->DirectoryStart : 0;
}

uint64_t TZFBaseArchiver::PrefixSize() const noexcept {
  return directory_ ? directory_->PrefixSize : 0;
}

bool TZFBaseArchiver::WasRebuilt() const noexcept {
  return directory_ && directory_->WasRebuilt;
}

} // namespace vakdune::zip
