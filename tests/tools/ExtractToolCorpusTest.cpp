// The shared corpus of other ZIP readers' test files listed by vakdune-extract --list:
// where Info-ZIP reads an archive cleanly, the listing names the same entries with the
// same sizes.
#include "ToolRun.h"
#include "support/ZipFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace vakdune::test {
namespace {

namespace fsys = std::filesystem;

struct Listed {
  std::string name;
  uint64_t packed = 0;
  uint64_t unpacked = 0;
};

// Names both tools print alike: zipinfo shows control characters as "^X" where the
// listing shows "?", and it turns names that are not ASCII into its own code page.
bool isComparableName(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= 0x20 && c < 0x7F && c != '\\' && c != '^'; });
}

// The entries of a listing, one for each line `parse` reads as an entry; nothing when the
// command failed.
template <typename ParseLine>
std::optional<std::vector<Listed>> listingOf(const CommandResult& result, ParseLine parse) {
  if (result.status != 0) {
    return std::nullopt;
  }
  std::vector<Listed> entries;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (std::optional<Listed> entry = parse(line)) {
      entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

// Entries as vakdune-extract --list prints them, names with "/" again.
std::optional<std::vector<Listed>> listWithTool(const TempFolder& folder, const fsys::path& file,
                                                bool& rebuilt) {
  const ToolRun run = runTool(folder, "vakdune-extract", {"--list", file.string()});
  EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 2) << file << " status " << run.exitCode;
  return listingOf({run.exitCode, run.out}, [&](const std::string& line) -> std::optional<Listed> {
    if (line.rfind("entries=", 0) == 0) {
      rebuilt = line.find("rebuilt=yes") != std::string::npos;
      return std::nullopt;
    }
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) {
      fields.push_back(field);
    }
    if (fields.size() != 8) {
      ADD_FAILURE() << file << ": bad line " << line;
      return std::nullopt;
    }
    std::replace(fields[1].begin(), fields[1].end(), '\\', '/');
    return Listed{fields[1], std::stoull(fields[3]), std::stoull(fields[4])};
  });
}

// Entries as Info-ZIP's zipinfo lists them, when it reads the archive without complaint.
std::optional<std::vector<Listed>> listWithZipinfo(const fsys::path& file) {
  const auto result = runCommand("zipinfo -l " + shellQuote(file.string()) + " 2>/dev/null");
  return listingOf(result, [](const std::string& line) -> std::optional<Listed> {
    std::istringstream fields(line);
    std::array<std::string, 9>
        column; // perms, version, os, unpacked, kind, packed, method, date, time
    for (std::string& field : column) {
      fields >> field;
    }
    const std::string& unpacked = column[3];
    const std::string& packed = column[5];
    if (!fields || unpacked.find_first_not_of("0123456789") != std::string::npos ||
        packed.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt; // header and summary lines
    }
    std::string name;
    std::getline(fields >> std::ws, name);
    return Listed{name, std::stoull(packed), std::stoull(unpacked)};
  });
}

TEST(ExtractToolCorpus, ListingAgreesWithZipinfoWhereItReadsCleanly) {
  const TempFolder folder("extract-corpus");
  size_t compared = 0;
  for (const fsys::path& file : zipCorpusFiles()) {
    bool rebuilt = false;
    const auto ours = listWithTool(folder, file, rebuilt);
    const auto theirs = listWithZipinfo(file);
    if (!ours || !theirs || rebuilt) {
      continue;
    }
    ++compared;
    ASSERT_EQ(ours->size(), theirs->size()) << file;
    for (size_t i = 0; i < ours->size(); ++i) {
      const Listed& a = (*ours)[i];
      const Listed& b = (*theirs)[i];
      if (isComparableName(b.name)) {
        EXPECT_EQ(a.name, b.name) << file << " entry " << i;
      }
      EXPECT_EQ(a.unpacked, b.unpacked) << file << " " << b.name;
      EXPECT_EQ(a.packed, b.packed) << file << " " << b.name;
    }
  }
  EXPECT_GT(compared, 200U);
  std::cout << "corpus: " << compared << " archives compared with zipinfo\n";
}

} // namespace
} // namespace vakdune::test
