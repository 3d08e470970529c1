/*
 * Tests FileStream's open modes and sharing, its error messages, reading, writing, truncation and
 * write-behind, and the fs helpers for DOS times and attributes. Each test works in a temporary
 * folder made in SetUp and removed with all its content in TearDown.
 */
#include "platform/FileStream.h"

#include "platform/Exception.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

using namespace vakdune;

namespace {

class FileStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and separate tests from sharing files.
    dir_ = std::filesystem::temp_directory_path() /
           ("vakdune-fs-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(FileStreamTest, OpenErrorsNameTheFullPathAndTheReason) {
  try {
    FileStream stream(path("missing"), FileStream::Mode::OpenExisting, FileAccess::Read,
                      FileShare::Read);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    // The message quotes the full path and then gives the system's reason text.
    EXPECT_EQ(e.message(),
              "Cannot open file \"" + path("missing") + "\". No such file or directory");
  }
  // A missing parent folder makes Create fail with EFCreateError, not EFOpenError.
  EXPECT_THROW(FileStream(path("no/such/dir/x"), FileStream::Mode::Create, FileAccess::ReadWrite,
                          FileShare::None),
               EFCreateError);
}

TEST_F(FileStreamTest, AnExclusiveHolderKeepsOthersOut) {
  FileStream reader(path("a"), FileStream::Mode::Create, FileAccess::ReadWrite, FileShare::None);
  try {
    FileStream second(path("a"), FileStream::Mode::OpenExisting, FileAccess::Write,
                      FileShare::None);
    FAIL() << "a second exclusive open succeeded";
  } catch (const EFOpenError& e) {
    // A second open of a file held with FileShare::None fails with the sharing-violation text in
    // its message.
    EXPECT_NE(e.message().find("being used by another process"), std::string::npos);
  }
}

TEST_F(FileStreamTest, ReadersShareButKeepWritersOut) {
  {
    // The scope closes the creating stream, which holds the file with FileShare::None, before the
    // two readers open it.
    FileStream create(path("a"), FileStream::Mode::Create, FileAccess::ReadWrite, FileShare::None);
  }
  FileStream first(path("a"), FileStream::Mode::OpenExisting, FileAccess::Read, FileShare::Read);
  FileStream second(path("a"), FileStream::Mode::OpenExisting, FileAccess::Read, FileShare::Read);
  // Create with FileShare::None fails while readers hold the file, even though their share mode
  // lets other readers in.
  EXPECT_THROW(
      FileStream(path("a"), FileStream::Mode::Create, FileAccess::ReadWrite, FileShare::None),
      EFCreateError);
}

TEST_F(FileStreamTest, WritesReadsAndCuts) {
  FileStream file(path("a"), FileStream::Mode::Create, FileAccess::ReadWrite, FileShare::None);
  file.writeAll(asBytes("hello world"));
  // setSize(5) cuts the file after "hello"; asking for one more byte at the end then throws
  // EReadError instead of returning a short count.
  file.setSize(5);
  file.seek(0);
  std::string back(5, '\0');
  file.readExact({reinterpret_cast<std::byte*>(back.data()), back.size()});
  EXPECT_EQ(back, "hello");
  std::byte extra{};
  EXPECT_THROW(file.readExact({&extra, 1}), EReadError);
}

// Large writes go out in pieces and the data is handed to the disk and flushed on another
// thread as it grows; what is read back is what was written, a rewrite after a seek back
// included.
TEST_F(FileStreamTest, WritingBehindKeepsEveryByteInPlace) {
  std::string expected;
  // A fixed seed gives the same data on every run.
  std::srand(20261216);
  {
    FileStream file(path("a"), FileStream::Mode::Create, FileAccess::ReadWrite, FileShare::None);
    // writeBehind takes a size in bytes, here 64 KiB; the pieces below are both far smaller and
    // far larger than that.
    file.writeBehind(uint64_t{64} * 1024);
    for (const size_t size : {size_t{1} << 20, size_t{100}, size_t{700000}, size_t{65536},
                              size_t{3} << 20, size_t{1}}) {
      std::string piece(size, '\0');
      for (char& c : piece) {
        c = static_cast<char>(std::rand());
      }
      // write returns the count it took, expected to be the whole piece each time.
      EXPECT_EQ(file.write(asBytes(piece)), size);
      expected += piece;
    }
    // Written again over the middle, as a retry after a full disk does.
    file.seek(500000);
    const std::string again(300000, 'x');
    EXPECT_EQ(file.write(asBytes(again)), again.size());
    expected.replace(500000, again.size(), again);
    // finishWriteBehind reports whether everything handed off reached the file; it is called
    // before the stream closes at the end of the scope.
    EXPECT_TRUE(file.finishWriteBehind());
  }
  FileStream back(path("a"), FileStream::Mode::OpenExisting, FileAccess::Read, FileShare::Read);
  std::string read(expected.size(), '\0');
  back.readExact({reinterpret_cast<std::byte*>(read.data()), read.size()});
  EXPECT_TRUE(read == expected);
}

TEST_F(FileStreamTest, DosTimesAndAttributes) {
  { FileStream f(path("a"), FileStream::Mode::Create, FileAccess::ReadWrite, FileShare::None); }
  // A DOS stamp holds the date in the high 16 bits as years since 1980, month and day, and the
  // time in the low 16 as hour, minute and seconds halved. Here that is year offset 44, month 5,
  // day 17, hour 13, minute 45 and 15 for 30 seconds.
  const uint32_t dos = (((2024 - 1980) << 9 | 5 << 5 | 17) << 16) | (13 << 11 | 45 << 5 | 30 / 2);
  ASSERT_TRUE(fs::setLastWriteDosTime(path("a"), dos));
  EXPECT_EQ(fs::lastWriteDosTime(path("a")), static_cast<int32_t>(dos));
  // A file that does not exist gives -1.
  EXPECT_EQ(fs::lastWriteDosTime(path("missing")), -1);

  // Times of one hour, of the next and one a DOS stamp can hold but no clock shows (minute
  // 61): each becomes the moment mktime gives, in whatever order they come.
  const auto hourOf = [](int hour, int minute, int second) {
    // The same date fields as above; only the time word changes.
    return (((2024u - 1980) << 9 | 5 << 5 | 17) << 16) |
           static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
  };
  for (const uint32_t stamp : {hourOf(13, 0, 0), hourOf(13, 59, 58), hourOf(13, 7, 4),
                               hourOf(14, 7, 4), hourOf(13, 61, 0), hourOf(13, 30, 2)}) {
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 4;
    local.tm_mday = 17;
    // The same shifts and masks decode the stamp. tm_mon counts from 0, so the DOS month 5 is 4
    // here, and tm_isdst = -1 lets mktime decide whether daylight time applies.
    local.tm_hour = static_cast<int>((stamp >> 11) & 0x1F);
    local.tm_min = static_cast<int>((stamp >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(stamp & 0x1F) * 2;
    local.tm_isdst = -1;
    // Minute 61 survives the 0x3F mask, and mktime carries it into the next hour; unixTimeOfDos
    // must give the same moment.
    EXPECT_EQ(fs::unixTimeOfDos(stamp), static_cast<int64_t>(std::mktime(&local))) << stamp;
  }

  ASSERT_TRUE(fs::setDosAttributes(path("a"), fs::kAttrReadOnly | fs::kAttrArchive));
  EXPECT_TRUE(fs::isReadOnly(path("a")));
  // Attributes of 0 clear read-only. fileExists is false for a folder, where directoryExists is
  // true.
  ASSERT_TRUE(fs::setDosAttributes(path("a"), 0));
  EXPECT_FALSE(fs::isReadOnly(path("a")));
  EXPECT_TRUE(fs::fileExists(path("a")));
  EXPECT_FALSE(fs::fileExists(dir_.string()));
  EXPECT_TRUE(fs::directoryExists(dir_.string()));
}

} // namespace
