#include "zip/EntryExtractor.h"

#include "platform/CodePage.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "zip/Crc32.h"
#include "zip/DirItem.h"
#include "zip/EntryDecoder.h"
#include "zip/ExtractEvents.h"
#include "zip/OutputFile.h"
#include "zip/PkCrypt.h"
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

// Creates every missing level of a folder path, from the top down.
bool createFoldersTopDown(const std::string& folder) {
  if (folder.empty()) {
    return false;
  }
  size_t end = 0;
  while (end < folder.size()) {
    end = folder.find('/', end + 1);
    if (end == std::string::npos) {
      end = folder.size();
    }
    const std::string level = folder.substr(0, end);
    if (level.empty() || level.back() == '/' || fs::directoryExists(level)) {
      continue;
    }
    if (!fs::createDirectory(level)) {
      return false;
    }
  }
  return fs::directoryExists(folder);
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
  if (archiver_.Options.CreateDirs) {
    createFolders(systemPath(baseFolder + folderPart(*name)));
  }
  if (entry.isFolder() || (!entry.EntryName.empty() && entry.EntryName.back() == u'/')) {
    return Outcome::Folder;
  }
  const std::string outputPath = systemPath(baseFolder + *name);
  if (!clearOutputPath(entry, *name, outputPath)) {
    return Outcome::Kept;
  }
  OutputFile output = createOutput(entry, outputPath);
  Decoding decoding;
  decode(entry, *name, output.stream(), decoding);
  return finishOutput(output, decoding, fileAttr);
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

bool EntryExtractor::clearOutputPath(const TDirItem& entry, const std::u16string& name,
                                     const std::string& outputPath) {
  if (!fs::fileExists(outputPath)) {
    return true;
  }
  if (!replaceExisting(entry, name, outputPath)) {
    return false;
  }
  fs::setDosAttributes(outputPath, 0);
  fs::deleteFile(outputPath);
  return true;
}

OutputFile EntryExtractor::createOutput(const TDirItem& entry, const std::string& outputPath) {
  const bool flush = archiver_.Options.FlushBuffers && onRemovableMedia(outputPath);
  try {
    return {outputPath, entry.dosDateTime(), flush};
  } catch (const vakdune::Exception&) {
    throw EZFException(kErrCannotCreateFile, &archiver_, {outputPath});
  }
}

EntryExtractor::Outcome EntryExtractor::finishOutput(OutputFile& output, const Decoding& decoding,
                                                     uint32_t fileAttr) const {
  // A declined or cancelled entry's file goes when `output` does.
  if (decoding.skip) {
    return Outcome::Skipped;
  }
  if (state_.cancel) {
    return Outcome::Cancelled;
  }
  output.keep(archiver_.Options.SetAttributes ? std::optional(fileAttr) : std::nullopt);
  return Outcome::Written;
}

void EntryExtractor::createFolders(const std::string& folder) {
  // Entries of one folder follow each other; the folder made for the last one still stands.
  if (!folder.empty() && folder == lastFolderMade_) {
    return;
  }
  if (!createFoldersTopDown(folder)) {
    throw EZFException(kErrCannotCreateDir, &archiver_, {folder});
  }
  lastFolderMade_ = folder;
}

bool EntryExtractor::onRemovableMedia(const std::string& outputPath) {
  const std::string folder = parentFolder(outputPath);
  if (!removableFolder_ || removableFolder_->first != folder) {
    removableFolder_ = {folder, fs::isRemovable(outputPath)};
  }
  return removableFolder_->second;
}

bool EntryExtractor::replaceExisting(const TDirItem& entry, const std::u16string& name,
                                     const std::string& outputPath) {
  if (!archiver_.Options.ReplaceReadOnly && fs::isReadOnly(outputPath)) {
    return false;
  }
  // Both stamps as signed DOS date-times; an unreadable file time is -1.
  const auto entryTime = static_cast<int32_t>(entry.dosDateTime());
  switch (archiver_.Options.OverwriteMode) {
  case omPrompt: return events_.confirmOverwrite(name, outputPath);
  case omAlways: return true;
  case omNever: return false;
  case omIfNewer: return fs::lastWriteDosTime(outputPath) < entryTime;
  case omIfOlder: return fs::lastWriteDosTime(outputPath) > entryTime;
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
  Stream& archive = *archiver_.ArchiveStream();
  const uint64_t headerPosition = entry.localHeaderOffset();
  // Of the local header only the lengths that lead to the data and the fields of the
  // password check count; everything else comes from the central header.
  const auto local = readRecord<LocalHeader>(archive, headerPosition);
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

bool EntryExtractor::findFittingPassword(const std::u16string& name, Stream& archive,
                                         uint64_t headerPosition, uint8_t checkByte,
                                         Decoding& decoding) {
  for (;;) {
    std::array<std::byte, PkDecryptor::kHeaderSize> header{};
    archive.seek(headerPosition);
    if (archive.read(header) != header.size()) {
      decoding.failed = true;
      return false;
    }
    PkDecryptor keys(archiver_.Password);
    if (keys.decryptHeader(header, checkByte)) {
      decoding.decryptor = keys;
      return true;
    }
    if (!events_.password(name)) {
      decoding.skip = true;
      return false;
    }
  }
}

void EntryExtractor::decodeChunks(const TDirItem& entry, const std::u16string& name,
                                  Stream& archive, FileStream& file, uint64_t dataStart,
                                  uint64_t compressed, Decoding& decoding) {
  EntryDecoder decoder(entry.Header.Method, compressed, entry.unpackedSize(),
                       fs::availablePhysicalMemory());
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
    archive.seek(dataStart + consumed);
    if (archive.read(input) != input.size()) {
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
