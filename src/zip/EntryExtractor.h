#pragma once

#include "zip/OutputFolders.h"
#include "zip/StreamWindow.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace vakdune {
class FileStream;
class Stream;
} // namespace vakdune

namespace vakdune::zip {

class ExtractEvents;
class OutputFile;
class TDirItem;
class TZFBaseArchiver;

// What one extraction call shares with the entry being written: the counts the overall
// progress is computed from and the Cancel flag every event receives.
struct ExtractProgressState {
  int32_t selected = 0;
  int32_t finished = 0;
  bool cancel = false;
};

// Writes one entry of the open archive below the base folder: checks the name, creates
// the folders, decides about an existing file, decodes the data into a new file beside it,
// checks its size and CRC-32, gives the file its time and attributes and only then puts it
// in place of the old one. Failures the user may
// answer are raised as EZFException.
class EntryExtractor {
public:
  enum class Outcome {
    Written,    // the file was written (with ExtractCorruptedFiles, maybe damaged)
    Folder,     // a folder entry: its folder exists
    Kept,       // an existing file stays (overwrite declined, read-only)
    UnsafeName, // the name could lead outside the base folder: nothing written
    Skipped,    // the password was declined: nothing kept
    Cancelled,  // decoding was cancelled: nothing kept
  };

  EntryExtractor(TZFBaseArchiver& archiver, ExtractEvents& events, ExtractProgressState& state)
      : archiver_(archiver), events_(events), state_(state) {}

  // name: the entry name with backslash separators, as the events show it. baseFolder ends
  // with a path delimiter.
  Outcome extract(const TDirItem& entry, const std::u16string& name,
                  const std::u16string& baseFolder);

private:
  struct Decoding;

  // The name the entry is written under: the stored one as the extract-file event leaves
  // it (FileAttr too), cut to its last component when folders are not made; nothing when
  // it could lead out of the base folder.
  [[nodiscard]] std::optional<std::u16string> resolveName(const TDirItem& entry,
                                                          std::u16string name, uint32_t& fileAttr);
  // Raises kErrCannotCreateFile when the system refuses the file.
  [[nodiscard]] OutputFile createOutput(const TDirItem& entry, const fs::Folder& folder,
                                        const std::string& fileName, const std::string& outputPath,
                                        const std::optional<fs::NameStatus>& existing);
  // Puts a file decoded to its end in place (damaged only with ExtractCorruptedFiles); the
  // file of a declined or cancelled entry is left to be removed. Raises kErrCannotCreateFile
  // when it cannot be put in place.
  [[nodiscard]] Outcome finishOutput(OutputFile& output, const Decoding& decoding,
                                     uint32_t fileAttr, const std::string& outputPath) const;
  [[nodiscard]] bool onRemovableMedia(const std::string& outputPath);
  // Whether the file at the output path is to be replaced; raises kErrCannotCreateFile
  // when a folder is there.
  [[nodiscard]] bool replaceExisting(const TDirItem& entry, const std::u16string& name,
                                     const std::string& outputPath, const fs::NameStatus& existing);
  // Decodes the entry into the file and checks it; raises kErrInvalidCheckSum when the check fails
  // and the entry is not kept as it is (cancelled, skipped, or ExtractCorruptedFiles).
  void decode(const TDirItem& entry, const std::u16string& name, FileStream& file,
              Decoding& decoding);
  void decodeData(const TDirItem& entry, const std::u16string& name, FileStream& file,
                  Decoding& decoding);
  // Tests the component's password on the encryption header, asking for another while it
  // does not fit; false when the user declined or the header is missing.
  [[nodiscard]] bool findFittingPassword(const std::u16string& name, StreamWindow& archive,
                                         uint64_t headerPosition, uint8_t checkByte,
                                         Decoding& decoding);
  void decodeChunks(const TDirItem& entry, const std::u16string& name, StreamWindow& archive,
                    FileStream& file, uint64_t dataStart, uint64_t compressed, Decoding& decoding);
  // The archive as the entries read it: small reads come from a window of it.
  [[nodiscard]] StreamWindow& archiveWindow();
  // Fires the file and overall progress before a chunk; false when either cancels.
  [[nodiscard]] bool reportChunkProgress(const std::u16string& name, uint64_t consumed,
                                         uint64_t compressedSize);
  // Writes all of the output, asking the disk-full event while the file takes less;
  // false when it cancels (the operation's Cancel flag is then set).
  [[nodiscard]] bool writeOutput(FileStream& file, std::span<const std::byte> output);
  void check(const TDirItem& entry, const Decoding& decoding) const;

  TZFBaseArchiver& archiver_;
  ExtractEvents& events_;
  ExtractProgressState& state_;
  // Per operation: the open output folders and whether the last output folder lies on
  // removable media.
  OutputFolders folders_;
  std::optional<StreamWindow> archiveWindow_;
  std::optional<uint64_t> availableMemory_;
  std::optional<std::pair<std::string, bool>> removableFolder_;
};

} // namespace vakdune::zip
