// Opens every archive of the shared corpus of other ZIP readers' test files: each must
// open or fail with an archive or file error, and where Info-ZIP reads an archive
// cleanly, vakdune-extract --list must name the same entries with the same sizes.
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "support/ZipFixtures.h"
#include "zip/ZFExcept.h"
#include "zip/ZipArchiver.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace vakdune::zip {
namespace {

namespace fsys = std::filesystem;

using test::extractToolPath;
using test::zipCorpusFiles;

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
std::optional<std::vector<Listed>> listingOf(const test::CommandResult& result, ParseLine parse) {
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
std::optional<std::vector<Listed>> listWithTool(const fsys::path& file, bool& rebuilt) {
  const auto result = test::runCommand(test::shellQuote(extractToolPath().string()) + " --list " +
                                       test::shellQuote(file.string()) + " 2>/dev/null");
  EXPECT_TRUE(result.status == 0 || result.status == 2) << file << " status " << result.status;
  return listingOf(result, [&](const std::string& line) -> std::optional<Listed> {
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
  const auto result =
      test::runCommand("zipinfo -l " + test::shellQuote(file.string()) + " 2>/dev/null");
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

TEST(ZipCorpusTest, EveryArchiveOpensOrFailsWithAnArchiveError) {
  size_t opened = 0;
  size_t refused = 0;
  for (const fsys::path& file : zipCorpusFiles()) {
    TZipArchiver archiver;
    archiver.Name = "Archiver";
    archiver.FileName = codepage::utf8ToUtf16(file.string());
    try {
      archiver.OpenForReading(32);
    } catch (const vakdune::Exception& e) {
      // EZFException, or the file error of a file the system refuses.
      ++refused;
      EXPECT_FALSE(archiver.IsOpen()) << file;
      continue;
    } catch (const std::exception& e) {
      ADD_FAILURE() << file << ": " << e.what();
      continue;
    }
    ++opened;
    for (size_t i = 0; i < archiver.EntryCount(); ++i) {
      const TDirItem& item = archiver.Entry(static_cast<int64_t>(i));
      (void)codepage::utf16ToUtf8(item.EntryName);
      EXPECT_EQ(archiver.IndexOfName(item.EntryName) >= static_cast<int32_t>(i), true) << file;
    }
  }
  EXPECT_GT(opened, 300U);
  std::cout << "corpus: " << opened << " opened, " << refused << " refused\n";
}

TEST(ZipCorpusTest, ListingAgreesWithZipinfoWhereItReadsCleanly) {
  if (!fsys::exists(extractToolPath())) {
    GTEST_SKIP() << "vakdune-extract is not built";
  }
  size_t compared = 0;
  for (const fsys::path& file : zipCorpusFiles()) {
    bool rebuilt = false;
    const auto ours = listWithTool(file, rebuilt);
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
} // namespace vakdune::zip
