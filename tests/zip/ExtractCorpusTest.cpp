// Extracts every archive of the shared corpus of other ZIP readers' test files into a
// folder of its own: no crash, no hang, nothing written beside that folder, memory kept
// small; and where Info-ZIP unzip extracts an entry cleanly, the same bytes.
#include "ExtractTestSupport.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "zip/ZipArchiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sys/resource.h>

using namespace vakdune;
using namespace vakdune::zip;
using namespace vakdune::ziptest;

namespace {

using test::zipCorpusFiles;

// Names both tools write alike: printable ASCII without backslashes, which unzip turns
// into its own separators.
bool isComparableName(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c > 0x20 && c < 0x7F && c != '\\' && c != '^' && c != ':';
  });
}

// The entries `unzip -t` reads without a fault.
std::set<std::string> entriesUnzipTestsClean(const stdfs::path& archive,
                                             const stdfs::path& scratch) {
  const stdfs::path listing = scratch / "unzip-t.txt";
  run("timeout 30 unzip -t -P '' " + quoted(archive) + " >" + quoted(listing) + " 2>&1");
  std::set<std::string> clean;
  std::istringstream lines(readFile(listing));
  for (std::string line; std::getline(lines, line);) {
    const std::string marker = "testing: ";
    const size_t at = line.find(marker);
    if (at == std::string::npos || line.size() < 4 || line.substr(line.size() - 2) != "OK") {
      continue;
    }
    std::string name = line.substr(at + marker.size(), line.size() - 2 - at - marker.size());
    while (!name.empty() && name.back() == ' ') {
      name.pop_back();
    }
    clean.insert(name);
  }
  return clean;
}

// What the central directory says of an entry, to tell which of unzip's results it
// describes.
struct Declared {
  uint16_t method;
  uint32_t attributes;
  uint32_t crc;
  uint64_t size;
  bool localAgrees; // the local header names the same method and compressed size
};

// Whether the local header of an entry names the method and compressed size of its
// central header (a local header with a data descriptor holds no sizes).
bool localHeaderAgrees(const std::string& archiveBytes, const TDirItem& e) {
  const uint64_t at = e.localHeaderOffset();
  if (at > archiveBytes.size() || archiveBytes.size() - at < 30) {
    return false;
  }
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(archiveBytes[at + i]); };
  const uint32_t method = byte(8) | (byte(9) << 8);
  const uint32_t flags = byte(6) | (byte(7) << 8);
  const uint32_t packed =
      byte(18) | (byte(19) << 8) | (byte(20) << 16) | (uint32_t{byte(21)} << 24);
  return method == e.Header.Method &&
         ((flags & 8) != 0 || packed == 0xFFFFFFFF || packed == e.packedSize());
}

struct CorpusOutcome {
  bool opened = false;
  bool readError = false;
  std::map<std::string, Declared> entries;
};

CorpusOutcome extractQuietly(const stdfs::path& archive, const stdfs::path& base) {
  CorpusOutcome outcome;
  TZipArchiver archiver;
  archiver.Name = "Archiver";
  archiver.FileName = codepage::utf8ToUtf16(archive.string());
  try {
    archiver.OpenForReading();
  } catch (const vakdune::Exception&) {
    EXPECT_FALSE(archiver.IsOpen()) << archive;
    return outcome;
  }
  outcome.opened = true;
  const std::string bytes = readFile(archive);
  for (size_t i = 0; i < archiver.EntryCount(); ++i) {
    const TDirItem& e = archiver.Entry(static_cast<int64_t>(i));
    outcome.entries[codepage::utf16ToUtf8(e.EntryName)] = {
        e.Header.Method, e.Header.ExternalAttributes, e.Header.Crc32, e.unpackedSize(),
        localHeaderAgrees(bytes, e)};
  }
  archiver.BaseDir = codepage::utf8ToUtf16(base.string());
  archiver.FileMasks = {u"*.*"};
  archiver.OnProcessFileFailure = [](TZFBaseArchiver&, const std::u16string&, TZFProcessOperation,
                                     int32_t, int32_t, const std::u16string&,
                                     TZFAction& action) { action = fxaIgnore; };
  archiver.OnPassword = [](TZFBaseArchiver&, const std::u16string&, std::string&, bool& skip) {
    skip = true;
  };
  try {
    archiver.ExtractByMasks();
  } catch (const EReadError&) {
    outcome.readError = true; // a local header beyond the end of the file
  }
  return outcome;
}

class ExtractCorpusTest : public ::testing::Test {
protected:
  TempFolder temp;
};

TEST_F(ExtractCorpusTest, EveryArchiveExtractsSafelyAndLikeUnzipWhereItIsClean) {
  size_t opened = 0;
  size_t compared = 0;
  size_t index = 0;
  for (const stdfs::path& archive : zipCorpusFiles()) {
    SCOPED_TRACE(archive.string());
    const stdfs::path sandbox = temp / std::to_string(index++);
    const stdfs::path base = sandbox / "base";
    stdfs::create_directories(sandbox);
    const CorpusOutcome outcome = extractQuietly(archive, base);
    opened += outcome.opened ? 1 : 0;

    // Nothing may appear beside the base folder.
    for (const auto& item : stdfs::directory_iterator(sandbox)) {
      EXPECT_EQ(item.path().filename(), "base");
    }
    if (!outcome.opened) {
      continue;
    }
    const auto started = std::chrono::steady_clock::now();
    const stdfs::path byUnzip = sandbox / "unzip";
    run("timeout 30 unzip -qq -o -P '' " + quoted(archive) + " -d " + quoted(byUnzip) +
        " >/dev/null 2>&1");
    const auto ours = treeOf(base);
    const auto theirs = treeOf(byUnzip);
    for (const std::string& name : entriesUnzipTestsClean(archive, sandbox)) {
      const auto their = theirs.find(name);
      const auto declared = outcome.entries.find(name);
      if (!isComparableName(name) || their == theirs.end() || declared == outcome.entries.end()) {
        continue;
      }
      // Compared where both readers see the same entry: one we decode (stored or deflated),
      // a file and not a folder by its attributes, and whose central directory describes
      // the bytes unzip produced. Where the central header disagrees with the local one,
      // unzip believes the local header and this reader the central one.
      const Declared& d = declared->second;
      if ((d.method != 0 && d.method != 8) || (d.attributes & 0x10) != 0 || !d.localAgrees ||
          d.size != their->second.size() || d.crc != zlibCrc(their->second)) {
        continue;
      }
      ++compared;
      const auto our = ours.find(name);
      if (our == ours.end()) {
        ADD_FAILURE() << name << ": unzip extracts it cleanly, we wrote nothing";
        continue;
      }
      EXPECT_TRUE(our->second == their->second) << name << ": different bytes";
    }
    stdfs::remove_all(sandbox);
    if (std::getenv("VAKDUNE_CORPUS_TIMES") != nullptr) {
      std::cout << std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - started)
                       .count()
                << " ms " << archive << "\n";
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // The whole test's peak, its own reading of both trees and a sanitizer's bookkeeping
  // included: bounded, where one hostile entry allowed to grow would take gigabytes.
  EXPECT_LT(usage.ru_maxrss, 1024 * 1024) << "peak memory in KiB";
  EXPECT_GT(opened, 300u);
  std::cout << "corpus: " << opened << " opened, " << compared
            << " entries compared with unzip, peak " << usage.ru_maxrss / 1024 << " MiB\n";
}

} // namespace
