#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The archive component's vocabulary: native error codes, the table that maps each code
// to its message, the messages themselves and the texts of the default dialogs. Every
// text of the component appears here once.
namespace vakdune::zip {

// Native error codes the component raises (the value an EZFException carries as
// NativeError). The code table gives each code its message.
inline constexpr int32_t kErrEntryIndex = 2;             // copy of an entry, bad index
inline constexpr int32_t kErrEntryUpdateIndex = 3;       // entry for updating, bad index
inline constexpr int32_t kErrNilPointer = 6;             // no stream given to open
inline constexpr int32_t kErrInvalidCheckSum = 8;        // size or CRC-32 check failed
inline constexpr int32_t kErrBlankFileName = 10;         // FileName has no name part
inline constexpr int32_t kErrFileNotFound = 12;          // archive file missing
inline constexpr int32_t kErrArchiveNotOpen = 13;        // operation needs an open archive
inline constexpr int32_t kErrExtractIndex = 16;          // extracting a bad index
inline constexpr int32_t kErrCannotCreateFile = 19;      // output file
inline constexpr int32_t kErrCannotCreateDir = 20;       // output folder
inline constexpr int32_t kErrUpdateNotEnded = 26;        // update transaction pending
inline constexpr int32_t kErrInMemoryOnly = 28;          // open while InMemory
inline constexpr int32_t kErrReadOnlyMode = 32;          // the component only reads
inline constexpr int32_t kErrInvalidArchive = 35;        // no end record, no local header
inline constexpr int32_t kErrZip64EndRecordMissing = 40; // locator without its record
inline constexpr int32_t kErrRebuildMultiPart = 44;      // rebuild of a multi-part archive
inline constexpr int32_t kErrOpenAborted = 45;           // a part of a multi-part archive declined
inline constexpr int32_t kErrDeflate64 = 55;             // method 9
inline constexpr int32_t kErrArchiveDamaged = 57;        // entries share their data
inline constexpr int32_t kErrHashedList = 59;            // name index cannot take a name
inline constexpr int32_t kErrNameTooLong = 61;           // its failure box offers no retry

inline constexpr size_t kZFCodeCount = 63;
inline constexpr size_t kZFMessageCount = 38;

struct CodePair {
  int32_t Code;
  int32_t MessageIndex;
};

// One pair for each code 0 to 62.
extern const std::array<CodePair, kZFCodeCount> kZFCodeTable;
// The English message texts, with "%s" and "%d" placeholders where a raise gives arguments.
extern const std::array<std::string_view, kZFMessageCount> kZFMessages;

// Position of a code's message: the first pair whose code matches, 0 when none does.
[[nodiscard]] int32_t messageIndexOfCode(int32_t code) noexcept;

// Texts of the default dialogs (their resource numbers in the comments).
inline constexpr std::string_view kPromptOverwrite = R"(Overwrite file "%s" with "%s")"; // 65136
inline constexpr std::string_view kPromptPasswordCaption = "Password for \"%s\"";        // 65137
inline constexpr std::string_view kPromptPassword = "Enter password: ";                  // 65138
inline constexpr std::string_view kPromptBlankDisk = "Please insert a blank disk #%d";   // 65139
inline constexpr std::string_view kPromptFirstDisk = "Please insert the first disk";     // 65140
inline constexpr std::string_view kPromptLastDisk = "Please insert the last disk";       // 65141
inline constexpr std::string_view kPromptDisk = "Please insert disk #%d";                // 65142
inline constexpr std::string_view kPromptDiskFull =                                      // 65143
    "Disk is full. Required free space: %d bytes, but available only: %d bytes. Clean the "
    "disk or find another blank disk";
inline constexpr std::string_view kPromptProcessFailure = // 65144
    "%s. File processing error, possibly disk is full";
inline constexpr std::string_view kPromptFileNotOnDisk = // 65145
    "File '%s' not found on inserted disk. Please insert last disk with required file";

// The prompt text of a resource number 65136 to 65145; empty for any other number.
[[nodiscard]] std::string_view promptText(int32_t resourceNumber) noexcept;

} // namespace vakdune::zip
