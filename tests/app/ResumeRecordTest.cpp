#include "app/download/ResumeRecord.h"

#include "platform/CodePage.h"
#include "support/TempFolder.h"
#include "support/WorkingFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vakdune;
using namespace vakdune::app;
using vakdune::test::TempFolder;

namespace {

TEST(ResumeRecordTest, WrittenInCodePage936AndReadBack) {
  TempFolder work("resume-record");
  const test::WorkingFolder inWork(work.path());
  ResumeRecord record;
  record.address = "ftp://user:s3cret-pw@host:2121/病毒库/f.zip";
  record.remoteSize = 5368709120;
  record.modified = "20261215201500";
  record.etag = "\"5f-1a2b\"";
  record.lastModified = "Tue, 15 Dec 2026 20:15:00 GMT";
  SaveResumeRecord("f.zip", record);

  const std::string bytes = work.read("f.zip.resume");
  EXPECT_EQ(bytes.find("s3cret-pw"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find(codepage::utf8ToCp936("Address=\"ftp://host:2121/病毒库/f.zip\"\r\n")),
            std::string::npos)
      << bytes;

  ResumeRecord expected = record;
  expected.address = "ftp://host:2121/病毒库/f.zip";
  EXPECT_EQ(LoadResumeRecord("f.zip"), expected);
  RemoveResumeRecord("f.zip");
  EXPECT_FALSE(std::filesystem::exists(work.file("f.zip.resume")));
  EXPECT_EQ(LoadResumeRecord("f.zip"), std::nullopt);
}

TEST(ResumeRecordTest, ADamagedOrUnreadableRecordCountsAsAbsent) {
  TempFolder work("resume-damaged");
  const test::WorkingFolder inWork(work.path());
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"garbage", "\x01\x02 not an INI file at all"},
      {"no size", "[Resume]\r\nAddress=ftp://h/f.zip\r\nMDTM=20261215201500\r\n"},
      {"size not a number", "[Resume]\r\nRemoteSize=12ab\r\n"},
      {"cut in the middle of the size line", "[Resume]\r\nAddress=ftp://h/f.zip\r\nRemoteSi"},
      {"another section", "[Other]\r\nRemoteSize=5000\r\n"},
  };
  for (const auto& c : cases) {
    work.write("f.zip.resume", c.bytes);
    EXPECT_EQ(LoadResumeRecord("f.zip"), std::nullopt) << c.name;
  }
  std::filesystem::remove(work.file("f.zip.resume"));
  std::filesystem::create_directory(work.file("f.zip.resume"));
  EXPECT_EQ(LoadResumeRecord("f.zip"), std::nullopt) << "a folder";
}

TEST(ResumeRecordTest, IfRangeTakesAStrongETagElseTheDate) {
  const struct {
    const char* etag;
    const char* lastModified;
    const char* ifRange;
  } cases[] = {
      {"\"abc\"", "Tue, 15 Dec 2026 20:15:00 GMT", "\"abc\""},
      {"W/\"abc\"", "Tue, 15 Dec 2026 20:15:00 GMT", "Tue, 15 Dec 2026 20:15:00 GMT"},
      {"", "Tue, 15 Dec 2026 20:15:00 GMT", "Tue, 15 Dec 2026 20:15:00 GMT"},
      {"W/\"abc\"", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    ResumeRecord record;
    record.etag = c.etag;
    record.lastModified = c.lastModified;
    EXPECT_EQ(IfRangeValue(record), c.ifRange) << c.etag;
  }
}

TEST(ResumeRecordTest, TheAddressLosesItsCredentials) {
  const struct {
    const char* address;
    const char* kept;
  } cases[] = {
      {"ftp://user:pw@host/d/f.zip", "ftp://host/d/f.zip"},
      {"ftp://user@host:21/f.zip", "ftp://host:21/f.zip"},
      {"ftp://a@b:p@w@host/f.zip", "ftp://host/f.zip"},
      {"http://host/path@with/at.zip", "http://host/path@with/at.zip"},
      {"ftp://host/f.zip", "ftp://host/f.zip"},
      {"user:pw@host/f.zip", "host/f.zip"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddressWithoutCredentials(c.address), c.kept) << c.address;
  }
}

} // namespace
