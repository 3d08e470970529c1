// vakdune-extract as a program. --list: one tab-separated line per entry and a summary
// line; an archive that cannot be opened gives the error's text on standard error and exit
// status 2. Extraction: the options select, overwrite, keep and decrypt as the component
// does, and the exit status says whether every selected entry was written.
#include "ToolRun.h"
#include "support/ZipFixtures.h"
#include "zip/ExtractTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace vakdune::test {
namespace {

// Formats a value as eight lowercase hex digits, the form of the listing's CRC and attribute
// columns; the 16-byte buffer leaves room for the terminator.
std::string hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Each test gets its own folder, which lives as long as the fixture; list() runs vakdune-extract
// --list on the archive path it is given.
class ListToolTest : public ::testing::Test {
protected:
  ToolRun list(const std::string& archive) {
    return runTool(folder_, "vakdune-extract", {"--list", archive});
  }

  TempFolder folder_{"extract-list"};
};

TEST_F(ListToolTest, PrintsEachEntryAndTheSummary) {
  std::vector<FixtureEntry> entries(3);
  entries[0].name = "dir/";
  entries[0].externalAttributes = 0x10;
  entries[1].name = "dir/病毒.dat";
  entries[1].flags = 0x0800;
  entries[1].data = "virus definitions";
  entries[1].externalAttributes = 0x81A40020;
  entries[2].name = "big";
  entries[2].data = "0123456789";
  entries[2].zip64Packed = true;
  FixtureLayout layout;
  layout.prefix = std::string(100, 'S'); // offsets do not count it, so they are corrected
  layout.offsetsCountPrefix = false;
  const std::string bytes = buildZip(entries, layout);
  const ToolRun result = list(folder_.write("t.zip", bytes));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // A local header is 30 bytes plus the name. Entry 0, "dir/", has 4 name bytes and no data, so
  // entry 1 starts at 34.
  const uint64_t second = 30 + 4;
  // Entry 1's name is 14 UTF-8 bytes, since each of the two Chinese characters takes 3. Its data
  // is 17 bytes, so entry 2 starts at 34 + 61 = 95.
  const uint64_t third = second + 30 + 14 + 17;
  // The directory follows entry 2's 30 + 3 + 10 bytes. Its Zip64 block sits only in the central
  // extra, so its local header keeps the plain size. That gives 100 + 95 + 43 = 238, counted from
  // the file's start.
  const uint64_t directoryStart = 100 + third + 30 + 3 + 10;
  // Offsets are printed with the 100-byte prefix added, although the archive's own offsets left it
  // out. Names show "\" for "/". Entry 2's sizes come out as 10, read from the Zip64 block behind
  // its 0xFFFFFFFF central fields.
  EXPECT_EQ(result.out,
            "0\tdir\\\t0\t0\t0\t00000000\t00000010\t0\n"
            "1\tdir\\病毒.dat\t0\t17\t17\t" +
                hex8(fixtureCrc32("virus definitions")) + "\t81a40020\t" +
                std::to_string(100 + second) + "\n" + "2\tbig\t0\t10\t10\t" +
                hex8(fixtureCrc32("0123456789")) + "\t00000020\t" + std::to_string(100 + third) +
                "\n" + "entries=3 prefix=100 directory-start=" + std::to_string(directoryStart) +
                " rebuilt=no\n");
}

TEST_F(ListToolTest, RebuiltArchiveSaysSo) {
  std::vector<FixtureEntry> entries(1);
  entries[0].name = "a";
  entries[0].data = "x";
  // Four bytes follow the end record. The test expects the listing still to succeed, to say
  // rebuilt=yes, and to give the file's whole length, junk included, as the directory start.
  const std::string bytes = buildZip(entries) + "junk";
  const ToolRun result = list(folder_.write("t.zip", bytes));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("entries=1 prefix=0 directory-start=" + std::to_string(bytes.size()) +
                            " rebuilt=yes\n"),
            std::string::npos)
      << result.out;
}

TEST_F(ListToolTest, OpenFailureGoesToStandardErrorWithStatus2) {
  const ToolRun missing = list(folder_.file("missing.zip"));
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "Archiver: File \"" + folder_.file("missing.zip") +
                             "\" not found - Native error: 00012\n");
  // An empty file also fails to open with status 2. Its error text is not checked here.
  const ToolRun empty = list(folder_.write("empty.zip", ""));
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_EQ(empty.out, "");
}

// Extraction with the options, one case each: the files written and the exit status.
TEST(ExtractTool, ExtractsWithItsOptions) {
  TempFolder temp("extract-options");
  namespace z = vakdune::ziptest;
  // These archives come from the ziptest builder, whose entries take designated initialisers
  // rather than FixtureEntry.
  z::writeFile(temp / "plain.zip", z::buildZip({{.name = "a.dat", .data = "a"},
                                                {.name = "sub/b.dat", .data = "b"},
                                                {.name = "c.txt", .data = "c"}}));
  // crc = 1 gives bad.dat a check sum that does not match its data; ok.dat stays sound, so a run
  // can write one entry and not the other.
  z::writeFile(temp / "bad.zip", z::buildZip({{.name = "bad.dat", .data = "x", .crc = 1},
                                              {.name = "ok.dat", .data = "ok"}}));
  z::writeFile(temp / "secret.zip",
               z::buildZip({{.name = "s.txt", .data = "secret", .password = "pw"}}));
  const struct {
    std::vector<std::string> arguments; // OUT, PLAIN, BAD and SECRET name the files
    int exitCode;
    std::vector<std::string> files;
    std::string errorPart;
  } cases[] = {
      {{"-d", "OUT", "PLAIN"}, 0, {"a.dat", "c.txt", "sub/b.dat"}, ""},
      {{"-d", "OUT", "-m", "*.dat", "-x", "sub\\*", "PLAIN"}, 0, {"a.dat"}, ""},
      {{"-d", "OUT", "BAD"}, 1, {"ok.dat"}, "Archiver: Invalid size or check sum"},
      {{"-d", "OUT", "--keep-corrupted", "BAD"}, 0, {"bad.dat", "ok.dat"}, ""},
      {{"-d", "OUT", "SECRET"}, 1, {}, "s.txt: the password does not fit; skipped"},
      {{"-d", "OUT", "-p", "pw", "SECRET"}, 0, {"s.txt"}, ""},
      {{"-d", "OUT", "--progress", "PLAIN"}, 0, {"a.dat", "c.txt", "sub/b.dat"}, "100.0%"},
      {{"-d", "OUT", "-o", "sometimes", "PLAIN"}, 2, {}, "usage:"},
      {{"-d", "OUT", "PLAIN", "extra"}, 2, {}, "usage:"},
      {{"-d", "OUT", temp.file("missing.zip")}, 2, {}, "not found - Native error: 00012"},
  };
  const std::map<std::string, std::string> files = {{"OUT", temp.file("out")},
                                                    {"PLAIN", temp.file("plain.zip")},
                                                    {"BAD", temp.file("bad.zip")},
                                                    {"SECRET", temp.file("secret.zip")}};
  // Each case is copied so that its placeholder arguments can be replaced by paths, after the
  // trace line has been built from the short names.
  for (auto c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) {
      line += " " + argument;
    }
    SCOPED_TRACE(line);
    // The output folder is emptied before each run, so the files listed are only that run's.
    std::filesystem::remove_all(temp / "out");
    for (std::string& argument : c.arguments) {
      if (const auto file = files.find(argument); file != files.end()) {
        argument = file->second;
      }
    }
    const ToolRun run = runTool(temp, "vakdune-extract", c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    std::vector<std::string> written;
    for (const auto& [name, content] : z::treeOf(temp / "out")) {
      written.push_back(name);
    }
    EXPECT_EQ(written, c.files);
    // With an empty errorPart, find returns 0, so cases that expect no text put no check on
    // standard error.
    EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
  }
}

} // namespace
} // namespace vakdune::test
