// Archives written by the standard tools, extracted by Info-ZIP unzip and by us: the same
// files with the same bytes.
#include "ExtractTestSupport.h"
#include "platform/CodePage.h"
#include "support/ZipFixtures.h"
#include "zip/ZipArchiver.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/statvfs.h>

using namespace vakdune;
using namespace vakdune::zip;
using namespace vakdune::ziptest;

namespace {

// A small tree with the shapes archives meet: empty, tiny, compressible, incompressible
// (more than one 1 MiB chunk), nested folders, spaces in names.
void makeSourceTree(const stdfs::path& root) {
  // A fixed seed gives the same noise on every run. Random bytes barely compress, so noise.bin
  // stays near its full 1.5 MB in any writer's archive.
  std::mt19937 random(42);
  std::string noise(1'500'000, '\0');
  for (char& c : noise) {
    c = static_cast<char>(random());
  }
  std::string text;
  // Each line carries its own running offset, so lines differ yet still compress well; the loop
  // stops at the first size of 3,000,000 bytes or more.
  while (text.size() < 3'000'000) {
    text += "line " + std::to_string(text.size()) + " of a definition file\n";
  }
  writeFile(root / "empty.dat", "");
  writeFile(root / "tiny.txt", "x");
  writeFile(root / "text.txt", text);
  writeFile(root / "noise.bin", noise);
  writeFile(root / "sub" / "deeper" / "nested file.dat", text.substr(0, 70000));
  // The folder holds no file. The five files written above are the five entries the comparison
  // expects; the empty folder is not among them.
  stdfs::create_directories(root / "empty folder");
}

// Extracts with our component into `target`; true when every selected entry finished.
bool extractWithComponent(const stdfs::path& archive, const stdfs::path& target) {
  TZipArchiver archiver;
  archiver.Name = "Archiver";
  archiver.FileName = codepage::utf8ToUtf16(archive.string());
  // Nothing is caught here, so an exception from opening or extracting ends the calling test as an
  // error.
  archiver.OpenForReading();
  archiver.BaseDir = codepage::utf8ToUtf16(target.string());
  archiver.FileMasks = {u"*.*"};
  archiver.ExtractByMasks();
  return archiver.LastResult().complete();
}

class ExtractPeersTest : public ::testing::Test {
protected:
  TempFolder temp;
};

TEST_F(ExtractPeersTest, SameFilesAsUnzipForArchivesOfSeveralWriters) {
  const stdfs::path src = temp / "src";
  makeSourceTree(src);
  // Each command runs inside src with names relative to it. It writes its archive one level up, so
  // the archive is never put into itself.
  const std::string in = "cd " + quoted(src) + " && ";
  // Each writer has a file name and a shell command. The first Python script alternates stored and
  // deflated entries by file index within a folder, and the second forces Zip64 records on every
  // entry.
  const struct {
    const char* name;
    std::string command;
  } writers[] = {
      {"infozip.zip", in + "zip -q -r ../infozip.zip ."},
      {"infozip-stream.zip", in + "zip -q -r -fd - . > ../infozip-stream.zip"},
      {"infozip-stored.zip", in + "zip -q -0 -r ../infozip-stored.zip ."},
      {"7z.zip", in + "7z a -tzip -bd -bso0 ../7z.zip . >/dev/null"},
      {"bsdtar.zip", in + "bsdtar -a -cf ../bsdtar.zip ."},
      {"python.zip", in + "/usr/bin/python3 -c \"import zipfile,os\n"
                          "with zipfile.ZipFile('../python.zip','w') as z:\n"
                          " for d,_,fs in sorted(os.walk('.')):\n"
                          "  for i,f in enumerate(sorted(fs)):\n"
                          "   p=os.path.join(d,f)[2:]\n"
                          "   z.write(p,p,zipfile.ZIP_DEFLATED if i%2 else zipfile.ZIP_STORED)\""},
      {"python-zip64.zip",
       in + "/usr/bin/python3 -c \"import zipfile,os\n"
            "with zipfile.ZipFile('../python-zip64.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
            " for d,_,fs in sorted(os.walk('.')):\n"
            "  for f in sorted(fs):\n"
            "   p=os.path.join(d,f)[2:]\n"
            "   with open(p,'rb') as i, z.open(p,'w',force_zip64=True) as o: o.write(i.read())\""},
  };
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.name);
    const stdfs::path archive = temp / writer.name;
    // ASSERT ends the whole test at the first writer whose tool fails or is missing.
    ASSERT_EQ(run(writer.command), 0);
    const stdfs::path byUnzip = temp / (std::string(writer.name) + ".unzip");
    const stdfs::path byUs = temp / (std::string(writer.name) + ".ours");
    // Info-ZIP unzip's output is the reference that our extraction must match.
    ASSERT_EQ(run("unzip -qq -o " + quoted(archive) + " -d " + quoted(byUnzip)), 0);
    EXPECT_TRUE(extractWithComponent(archive, byUs));
    const auto expected = treeOf(byUnzip);
    EXPECT_EQ(expected.size(), 5u);
    // Our tree must equal unzip's, and unzip's must equal the source tree, so a fault shared by
    // both readers still shows.
    EXPECT_TRUE(treeOf(byUs) == expected);
    EXPECT_EQ(treeOf(src), expected);
  }
}

// Every size and offset in the Zip64 block instead of the central header.
TEST_F(ExtractPeersTest, Zip64FieldsAreUsedWhereTheHeaderHoldsTheEscape) {
  // The first entry moves all three fields into the Zip64 block. The second leaves its unpacked
  // size in the header, so its block begins with the packed size, which must not be read as the
  // unpacked one.
  std::vector<test::FixtureEntry> entries(2);
  entries[0].name = "first.txt";
  entries[0].data = "first entry";
  entries[0].zip64Unpacked = entries[0].zip64Packed = entries[0].zip64Offset = true;
  entries[1].name = "dir/second.txt";
  entries[1].data = std::string(100000, 's');
  entries[1].zip64Packed = entries[1].zip64Offset = true;
  test::FixtureLayout layout;
  layout.zip64Records = true;
  writeFile(temp / "z64.zip", test::buildZip(entries, layout));
  ASSERT_TRUE(extractWithComponent(temp / "z64.zip", temp / "out"));
  const std::map<std::string, std::string> expected = {{"first.txt", "first entry"},
                                                       {"dir/second.txt", entries[1].data}};
  EXPECT_EQ(treeOf(temp / "out"), expected);
}

// A stored entry of 5 GiB of zeros in a sparse archive. It writes 5 GiB, so it runs only
// when asked for (VAKDUNE_LARGE_TESTS=1) and when the disk has room.
TEST_F(ExtractPeersTest, FiveGibEntryBeyondThe32BitLimits) {
  // 5 GiB is beyond what any 32-bit size or offset field can hold.
  constexpr uint64_t kSize = uint64_t{5} << 30;
  struct statvfs disk {};
  // The test is skipped unless the variable is set, statvfs succeeds, and the space free to the
  // user (f_bavail blocks of f_frsize bytes) is at least three times the entry size.
  if (std::getenv("VAKDUNE_LARGE_TESTS") == nullptr || ::statvfs(temp.path().c_str(), &disk) != 0 ||
      uint64_t{disk.f_bavail} * disk.f_frsize < 3 * kSize) {
    GTEST_SKIP() << "set VAKDUNE_LARGE_TESTS=1 with 15 GiB free to run";
  }
  // The CRC is built with zlib in 5120 steps of 1 MiB of zeros, starting from zlib's initial
  // value, so no 5 GiB buffer is ever held.
  uLong crc = ::crc32(0, nullptr, 0);
  const std::string zeros(1 << 20, '\0');
  for (uint64_t done = 0; done < kSize; done += zeros.size()) {
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  }
  test::FixtureEntry huge;
  huge.name = "huge.bin";
  // 45 is the version the ZIP format assigns to Zip64.
  huge.version = 45;
  huge.sparseSize = kSize;
  huge.crc = static_cast<uint32_t>(crc);
  huge.zip64Packed = huge.zip64Unpacked = true;
  test::FixtureLayout layout;
  layout.zip64Records = true;
  const stdfs::path archive = temp / "huge.zip";
  test::writeZipFile(archive, {huge}, layout);
  ASSERT_TRUE(extractWithComponent(archive, temp / "out"));
  // Only the size is checked here; a wrong byte would already have failed the entry's CRC check
  // and made the extraction incomplete.
  EXPECT_EQ(stdfs::file_size(temp / "out" / "huge.bin"), kSize);
}

} // namespace
