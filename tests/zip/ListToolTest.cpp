// vakdune-extract --list: one tab-separated line per entry and a summary line; an archive
// that cannot be opened gives the error's text on standard error and exit status 2.
#include "support/ZipFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vakdune::zip {
namespace {

using test::extractToolPath;

// Eight lowercase hex digits with leading zeros, as in the tool's CRC and attribute columns: 0x10
// gives "00000010".
std::string hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

class ListToolTest : public ::testing::Test {
protected:
  // Skips when the tool binary is absent, so builds without it still pass.
  void SetUp() override {
    if (!std::filesystem::exists(extractToolPath())) {
      GTEST_SKIP() << "vakdune-extract is not built";
    }
  }

  // The redirect is appended to the shell command: " 2>&1" brings standard error into the captured
  // output, and " 2>/dev/null" drops it.
  test::CommandResult list(const std::string& archive, const std::string& redirect = "") {
    return test::runCommand(test::shellQuote(extractToolPath().string()) + " --list " +
                            test::shellQuote(archive) + redirect);
  }

  // Holds the archives each test writes.
  test::ScratchFolder folder_;
};

TEST_F(ListToolTest, PrintsEachEntryAndTheSummary) {
  std::vector<test::FixtureEntry> entries(3);
  entries[0].name = "dir/";
  entries[0].externalAttributes = 0x10;
  entries[1].name = "dir/病毒.dat";
  entries[1].flags = 0x0800;
  entries[1].data = "virus definitions";
  entries[1].externalAttributes = 0x81A40020;
  entries[2].name = "big";
  entries[2].data = "0123456789";
  entries[2].zip64Packed = true;
  test::FixtureLayout layout;
  layout.prefix = std::string(100, 'S'); // offsets do not count it, so they are corrected
  layout.offsetsCountPrefix = false;
  const std::string bytes = test::buildZip(entries, layout);
  const auto result = list(folder_.write("t.zip", bytes));
  ASSERT_EQ(result.status, 0);
  // Each local header takes 30 bytes plus its name and data; "dir/" has 4 bytes and no data, so
  // the second header is at 34, and the third is at 34 + 30 + 14 (the UTF-8 name) + 17 = 95.
  const uint64_t second = 30 + 4;
  const uint64_t third = second + 30 + 14 + 17;
  const uint64_t directoryStart = 100 + third + 30 + 3 + 10;
  // Names are printed with backslashes, and offsets include the 100-byte prefix: 134 and 195. The
  // directory starts at 100 + 95 + 30 + 3 + 10 = 238.
  EXPECT_EQ(result.output, "0\tdir\\\t0\t0\t0\t00000000\t00000010\t0\n"
                           "1\tdir\\病毒.dat\t0\t17\t17\t" +
                               hex8(test::fixtureCrc32("virus definitions")) + "\t81a40020\t" +
                               std::to_string(100 + second) + "\n" + "2\tbig\t0\t10\t10\t" +
                               hex8(test::fixtureCrc32("0123456789")) + "\t00000020\t" +
                               std::to_string(100 + third) + "\n" +
                               "entries=3 prefix=100 directory-start=" +
                               std::to_string(directoryStart) + " rebuilt=no\n");
}

TEST_F(ListToolTest, RebuiltArchiveSaysSo) {
  std::vector<test::FixtureEntry> entries(1);
  entries[0].name = "a";
  entries[0].data = "x";
  // Bytes after the end record are expected to make the tool report rebuilt=yes, with
  // directory-start equal to the whole file size.
  const std::string bytes = test::buildZip(entries) + "junk";
  const auto result = list(folder_.write("t.zip", bytes));
  ASSERT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("entries=1 prefix=0 directory-start=" +
                               std::to_string(bytes.size()) + " rebuilt=yes\n"),
            std::string::npos)
      << result.output;
}

TEST_F(ListToolTest, OpenFailureGoesToStandardErrorWithStatus2) {
  // Standard error is merged into the output, so the error text itself is compared.
  const auto missing = list(folder_.file("missing.zip"), " 2>&1");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.output, "Archiver: File \"" + folder_.file("missing.zip") +
                                "\" not found - Native error: 00012\n");
  // With standard error dropped the output is empty, which shows nothing reaches standard output
  // when an open fails.
  const auto empty = list(folder_.write("empty.zip", ""), " 2>/dev/null");
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.output, "");
}

} // namespace
} // namespace vakdune::zip
