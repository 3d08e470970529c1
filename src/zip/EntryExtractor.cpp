#include "zip/EntryExtractor.h"

#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "zip/Crc32.h"
#include "zip/DirItem.h"
#include "zip/EntryDecoder.h"
#include "zip/ExtractEvents.h"
#include "zip/OutputFile.h"
#include "zip/OutputFolders.h"
#include "zip/PkCrypt.h"
#include "zip/StreamWindow.h"
#include "zip/ZFConst.h"
#include "zip/ZFExcept.h"
#include "zip/ZipArchiver.h"
#include "zip/ZipRecords.h"

#include <algorithm>
#include <array>
#include <optional>

namespace vakdune::zip {

namespace {

constexpr uint16_t kMethodDeflate64 = 9;
// The entries of an archive of many small files lie side by side: one read of this size
// brings the local headers and data of dozens of them.
constexpr size_t kArchiveWindowSize = size_t{64} * 1024;

// A name may not lead out of the base folder: no drive or stream colon, no doubled
// separator (a UNC path), no ".." component. A NUL would cut the path short for the
// system and change which folder it names.
bool isUnsafeName(std::u16string_view name) {
  if (name.find(u':') != std::u16string_view::npos ||
      name.find(u"\\\\") != std::u16string_view::npos ||
      name.find(u'\0') != std::u16string_view::npos) {
    return true;
  }
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find(u'\\', start), name.size());
    if (name.substr(start, end - start) == u"..") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::u16string folderPart(const std::u16string& name) {
  const size_t slash = name.find_last_of(u'\\');
  return slash == std::u16string::npos ? std::u16string() : name.substr(0, slash + 1);
}

std::u16string lastComponent(const std::u16string& name) {
  const size_t cut = name.find_last_of(u"\\:");
  return cut == std::u16string::npos ? name : name.substr(cut + 1);
}

// The file system's form of a path made of the base folder and an entry name: UTF-8,
// with the entry's backslashes as the platform's separators.
std::string systemPath(const std::u16string& path) {
  std::string text = codepage::utf16ToUtf8(path);
#ifndef _WIN32
  std::replace(text.begin(), text.end(), '\\', '/');
#endif
  return text;
}

std::string parentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The last component of a path with '/' separators.
std::string leafOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// What decoding one entry found out, for the check and the clean-up after it.
struct EntryExtractor::Decoding {
  bool skip = false;   // the password was declined
  bool failed = false; // the data could not be decoded (inflate error, too long, no decoder)
  uint32_t crc = kCrc32Initial;
  uint64_t produced = 0;
  std::optional<PkDecryptor> decryptor;
};

EntryExtractor::Outcome EntryExtractor::extract(const TDirItem& entry,
                                                const std::u16string& eventName,
                                                const std::u16string& baseFolder) {
  uint32_t fileAttr = entry.Header.ExternalAttributes;
  const std::optional<std::u16string> name = resolveName(entry, eventName, fileAttr);
  if (!name) {
    return Outcome::UnsafeName;
  }
  const std::string base = systemPath(baseFolder);
  const std::string relativeFolder = systemPath(folderPart(*name));
  const bool createDirs = archiver_.Options.CreateDirs;
  const fs::Folder* folder = folders_.find(base, relativeFolder, createDirs);
  if (createDirs && folder == nullptr) {
    throw EZFException(kErrCannotCreateDir, &archiver_, {base + relativeFolder});
  }
  if (entry.isFolder() || (!entry.EntryName.empty() && entry.EntryName.back() == u'/')) {
    return Outcome::Folder;
  }
  const std::string outputPath = systemPath(baseFolder + *name);
  if (folder == nullptr) {
    throw EZFException(kErrCannotCreateFile, &archiver_, {outputPath});
  }
  const std::string fileName = leafOf(outputPath);
  const std::optional<fs::NameStatus> existing = folder->status(fileName);
  if (existing && !replaceExisting(entry, *name, outputPath, *existing)) {
    return Outcome::Kept;
  }
  OutputFile output = createOutput(entry, *folder, fileName, outputPath, existing);
  output.stream().writeBehind(archiver_.Options.WriteBehind);
  Decoding decoding;
  decode(entry, *name, output.stream(), decoding);
  return finishOutput(output, decoding, fileAttr, outputPath);
}

std::optional<std::u16string> EntryExtractor::resolveName(const TDirItem& entry,
                                                          std::u16string name, uint32_t& fileAttr) {
  events_.extractFile(name, fileAttr, entry.EntryComment);
  // A handler may hand back slashes, which are separators to this system too.
  std::replace(name.begin(), name.end(), u'/', u'\\');
  if (isUnsafeName(name)) {
    return std::nullopt;
  }
  return archiver_.Options.CreateDirs ? name : lastComponent(name);
}

OutputFile EntryExtractor::createOutput(const TDirItem& entry, const fs::Folder& folder,
                                        const std::string& fileName, const std::string& outputPath,
                                        const std::optional<fs::NameStatus>& existing) {
  const bool flush = archiver_.Options.FlushBuffers && onRemovableMedia(outputPath);
  try {
    return {folder, fileName, outputPath, entry.dosDateTime(), flush, existing};
  } catch (const vakdune::Exception&) {
    throw EZFException(kErrCannotCreateFile, &archiver_, {outputPath});
  }
}

EntryExtractor::Outcome EntryExtractor::finishOutput(OutputFile& output, const Decoding& decoding,
                                                     uint32_t fileAttr,
                                                     const std::string& outputPath) const {
  // A declined or cancelled entry's file goes when `output` does.
  if (decoding.skip) {
    return Outcome::Skipped;
  }
  if (state_.cancel) {
    return Outcome::Cancelled;
  }
  if (!output.commit(archiver_.Options.SetAttributes ? std::optional(fileAttr) : std::nullopt)) {
    throw EZFException(kErrCannotCreateFile, &archiver_, {outputPath});
  }
  return Outcome::Written;
}

bool EntryExtractor::onRemovableMedia(const std::string& outputPath) {
  const std::string folder = parentFolder(outputPath);
  if (!removableFolder_ || removableFolder_->first != folder) {
    removableFolder_ = {folder, fs::isRemovable(outputPath)};
  }
  return removableFolder_->second;
}

bool EntryExtractor::replaceExisting(const TDirItem& entry, const std::u16string& name,
                                     const std::string& outputPath,
                                     const fs::NameStatus& existing) {
  // A folder at the file's place cannot be replaced by it.
  if (existing.kind == fs::NameStatus::Kind::Folder) {
    throw EZFException(kErrCannotCreateFile, &archiver_, {outputPath});
  }
  if (!archiver_.Options.ReplaceReadOnly && existing.readOnly) {
    return false;
  }
  // Both stamps as signed DOS date-times; an unreadable file time is -1.
  const auto entryTime = static_cast<int32_t>(entry.dosDateTime());
  switch (archiver_.Options.OverwriteMode) {
  case omPrompt: return events_.confirmOverwrite(name, outputPath);
  case omAlways: return true;
  case omNever: return false;
  case omIfNewer: return existing.lastWriteDosTime < entryTime;
  case omIfOlder: return existing.lastWriteDosTime > entryTime;
  }
  return false;
}

void EntryExtractor::decode(const TDirItem& entry, const std::u16string& name, FileStream& file,
                            Decoding& decoding) {
  decodeData(entry, name, file, decoding);
  check(entry, decoding);
}

void EntryExtractor::decodeData(const TDirItem& entry, const std::u16string& name, FileStream& file,
                                Decoding& decoding) {
  StreamWindow& archive = archiveWindow();
  const uint64_t headerPosition = entry.localHeaderOffset();
  // Of the local header only the lengths that lead to the data and the fields of the
  // password check count; everything else comes from the central header.
  RecordBytes<LocalHeader> headerBytes{};
  if (archive.read(headerPosition, headerBytes) != headerBytes.size()) {
    throw EReadError();
  }
  const auto local = parseRecord<LocalHeader>(headerBytes);
  const uint64_t skipped = local.dataOffset();
  uint64_t dataStart =
      headerPosition > UINT64_MAX - skipped ? UINT64_MAX : headerPosition + skipped;

  // The data of a single-file archive ends where the central directory starts.
  uint64_t compressed = entry.packedSize();
  const uint64_t directoryStart = archiver_.DirectoryStart();
  compressed = dataStart >= directoryStart ? 0 : std::min(compressed, directoryStart - dataStart);

  const uint16_t method = entry.Header.Method;
  if (method == kMethodDeflate64) {
    throw EZFException(kErrDeflate64);
  }
  if (method != EntryDecoder::kMethodStored && method != EntryDecoder::kMethodDeflated) {
    // No decoder here: an old-style method fails outright, a newer one produces no data,
    // so that only an empty entry passes.
    decoding.failed = entry.Header.VersionNeeded <= 10;
    return;
  }

  if (entry.isEncrypted()) {
    if (compressed < PkDecryptor::kHeaderSize) {
      decoding.failed = true;
      return;
    }
    compressed -= PkDecryptor::kHeaderSize;
    if (!findFittingPassword(name, archive, dataStart,
                             passwordCheckByte(local.Flags, local.DosTime, local.Crc32),
                             decoding)) {
      return;
    }
    dataStart += PkDecryptor::kHeaderSize;
  }
  decodeChunks(entry, name, archive, file, dataStart, compressed, decoding);
}

bool EntryExtractor::findFittingPassword(const std::u16string& name, StreamWindow& archive,
                                         uint64_t headerPosition, uint8_t checkByte,
                                         Decoding& decoding) {
  for (;;) {
    std::array<std::byte, PkDecryptor::kHeaderSize> header{};
    if (archive.read(headerPosition, header) != header.size()) {
      decoding.failed = true;
      return false;
    }
    // An empty password means none was given. It is never tried: the header's one check
    // byte lets one wrong password in 256 through, and the garbage it then decrypts would
    // show as a damaged archive instead of the question for the password.
    if (!archiver_.Password.empty()) {
      PkDecryptor keys(archiver_.Password);
      if (keys.decryptHeader(header, checkByte)) {
        decoding.decryptor = keys;
        return true;
      }
    }
    if (!events_.password(name)) {
      decoding.skip = true;
      return false;
    }
  }
}

void EntryExtractor::decodeChunks(const TDirItem& entry, const std::u16string& name,
                                  StreamWindow& archive, FileStream& file, uint64_t dataStart,
                                  uint64_t compressed, Decoding& decoding) {
  // Read once per operation: the figure only sizes the chunks.
  if (!availableMemory_) {
    availableMemory_ = fs::availablePhysicalMemory();
  }
  EntryDecoder decoder(entry.Header.Method, compressed, entry.unpackedSize(), *availableMemory_);
  if (!decoder.ready()) {
    decoding.failed = true;
    return;
  }
  const EntryDecoder::Sink sink = [&](std::span<const std::byte> output) {
    decoding.crc = crc32Update(decoding.crc, output);
    decoding.produced += output.size();
    return writeOutput(file, output);
  };
  uint64_t consumed = 0;
  while (consumed < compressed) {
    if (!reportChunkProgress(name, consumed, compressed)) {
      return;
    }
    const size_t chunk = decoder.chunkSize(compressed - consumed);
    const std::span<std::byte> input = decoder.inputArea(chunk);
    if (archive.read(dataStart + consumed, input) != input.size()) {
      decoding.failed = true;
      return;
    }
    if (decoding.decryptor) {
      decoding.decryptor->decrypt(input);
    }
    const EntryDecoder::Status status = decoder.decode(input.size(), sink);
    consumed += input.size();
    if (status == EntryDecoder::Status::Stopped) {
      return;
    }
    if (status != EntryDecoder::Status::Ok) {
      decoding.failed = true;
      return;
    }
  }
}

StreamWindow& EntryExtractor::archiveWindow() {
  if (!archiveWindow_) {
    archiveWindow_.emplace(*archiver_.ArchiveStream(), kArchiveWindowSize);
  }
  return *archiveWindow_;
}

bool EntryExtractor::reportChunkProgress(const std::u16string& name, uint64_t consumed,
                                         uint64_t compressedSize) {
  const long double part =
      static_cast<long double>(consumed) / static_cast<long double>(compressedSize);
  events_.fileProgress(name, static_cast<double>(100.0L * part), ppProcess, state_.cancel);
  if (state_.cancel) {
    return false;
  }
  const long double overall =
      100.0L * (part + state_.finished) / static_cast<long double>(state_.selected);
  events_.overallProgress(static_cast<double>(overall), ppProcess, state_.cancel);
  return !state_.cancel;
}

bool EntryExtractor::writeOutput(FileStream& file, std::span<const std::byte> output) {
  const uint64_t start = file.position();
  while (file.write(output) != output.size()) {
    if (events_.diskFull()) {
      state_.cancel = true;
      return false;
    }
    file.seek(start);
  }
  return true;
}

void EntryExtractor::check(const TDirItem& entry, const Decoding& decoding) const {
  const bool passed = !decoding.failed && decoding.produced == entry.unpackedSize() &&
                      (decoding.skip || crc32Final(decoding.crc) == entry.Header.Crc32);
  if (passed || decoding.skip || state_.cancel || archiver_.ExtractCorruptedFiles) {
    return;
  }
  throw EZFException(kErrInvalidCheckSum, &archiver_);
}

} // namespace vakdune::zip
