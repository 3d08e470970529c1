#pragma once

#include "support/TempFolder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Builders of ZIP fixtures for the archive tests: a byte-level writer for archives that
// real tools will not produce (damaged, prefixed, escaped), a scratch folder, and
// runners for Python's zipfile and Info-ZIP zip.
namespace vakdune::test {

// One entry as the byte-level writer lays it out: the data as given (method 0 unless
// set otherwise), or the bytes of `stored` where the caller has compressed or encrypted it.
struct FixtureEntry {
  std::string name;
  std::string data; // the entry's content
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t version = 20;
  uint16_t dosTime = 0x6000; // 12:00:00
  uint16_t dosDate = 0x5A21; // 2025-01-01
  uint32_t externalAttributes = 0x20;
  std::string centralExtra; // raw extra field bytes of the central header
  std::string localExtra;   // raw extra field bytes of the local header
  std::string comment;
  // Sizes and CRC-32 after the data (with the descriptor signature); the local header
  // then holds zeros for them.
  bool dataDescriptor = false;
  // Central fields written as 0xFFFFFFFF, their values moved into a Zip64 block that is
  // put in front of centralExtra, in the format's order.
  bool zip64Unpacked = false;
  bool zip64Packed = false;
  bool zip64Offset = false;
  // The bytes written as the entry's data when they are not `data` itself; the packed
  // size is theirs.
  std::optional<std::string> stored;
  // The CRC-32 of the data where the caller has it already (large or sparse data).
  std::optional<uint32_t> crc;
  // Data of this many zero bytes that is not held in memory: writeZipFile leaves it as a
  // hole of the file, buildZip writes the zeros. Give its crc too.
  std::optional<uint64_t> sparseSize;
  // Values the central header gives instead of the true ones; the local header keeps
  // the true ones.
  std::optional<uint32_t> centralCrc;
  std::optional<uint32_t> centralPacked;
  std::optional<uint32_t> centralUnpacked;
  std::optional<uint32_t> centralOffset;
};

struct FixtureLayout {
  std::string prefix;             // bytes in front of the archive (a stub)
  bool offsetsCountPrefix = true; // offsets from the file's start, or from the archive's
  std::string comment;
  std::string trailing;                 // bytes after the comment
  bool zip64Records = false;            // Zip64 end record and locator in front of the end record
  bool zip64EndRecordMissing = false;   // the locator points at bytes that are no record
  std::optional<uint16_t> totalEntries; // overrides the end record's entry count
  uint16_t diskNumber = 0;
};

[[nodiscard]] uint32_t fixtureCrc32(std::string_view data);
[[nodiscard]] std::string buildZip(const std::vector<FixtureEntry>& entries,
                                   const FixtureLayout& layout = {});
// The same archive written into a file, with the data of sparse entries left as holes.
void writeZipFile(const std::string& path, const std::vector<FixtureEntry>& entries,
                  const FixtureLayout& layout = {});

// Little-endian helpers for hand-made extra blocks.
void putU16(std::string& out, uint16_t value);
void putU32(std::string& out, uint32_t value);
void putU64(std::string& out, uint64_t value);
[[nodiscard]] std::string extraBlock(uint16_t id, std::string_view data);

// The archive tests' scratch folder is the shared temporary folder.
using ScratchFolder = TempFolder;

// The corpus of other ZIP readers' test files in tests/data/zipcorpus, and its archives in
// name order; raises, naming the folder, when it holds none.
[[nodiscard]] std::filesystem::path zipCorpusFolder();
[[nodiscard]] std::vector<std::filesystem::path> zipCorpusFiles();

// Runs a shell command; returns its exit status and what it wrote to standard output.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult runCommand(const std::string& command);
[[nodiscard]] std::string shellQuote(std::string_view text);
// Runs a Python script with the system's Python (its zipfile module builds fixtures).
CommandResult runPython(const ScratchFolder& folder, std::string_view script);

} // namespace vakdune::test
