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
  record.date = "Tue, 15 Dec 2026 20:20:00 GMT";
  record.recorded = "20261215202001";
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

// Whether a record may vouch for its part, by its address and by the validators the
// server named when it was made.
TEST(ResumeRecordTest, ARecordVouchesOnlyForItsAddressAndWithValidatorsThatProveTheVersion) {
  const std::string ftp = "ftp://host/d/f.zip";
  const std::string http = "http://host/d/f.zip";
  const auto record = [](const std::string& address, const char* modified, const char* etag,
                         const char* lastModified, const char* date) {
    ResumeRecord made;
    made.address = address;
    made.remoteSize = 5000;
    made.modified = modified;
    made.etag = etag;
    made.lastModified = lastModified;
    made.date = date;
    made.recorded = "20261215202000";
    return made;
  };
  const char* const old = "Tue, 15 Dec 2026 20:18:59 GMT";    // 61 s before the record
  const char* const recent = "Tue, 15 Dec 2026 20:19:30 GMT"; // 30 s before it
  const char* const date = "Tue, 15 Dec 2026 20:20:00 GMT";
  const struct {
    const char* name;
    std::optional<ResumeRecord> record;
    std::string address;
    RecordDoubt doubt;
  } cases[] = {
      {"no record", std::nullopt, ftp, RecordDoubt::Missing},
      {"an FTP time a minute old", record(ftp, "20261215201859", "", "", ""), ftp,
       RecordDoubt::None},
      {"credentials are not compared", record(ftp, "20261215201859", "", "", ""),
       "ftp://user:pw@host/d/f.zip", RecordDoubt::None},
      {"another host", record(ftp, "20261215201859", "", "", ""), "ftp://other/d/f.zip",
       RecordDoubt::OtherAddress},
      {"fetched over FTP, resumed over HTTP", record(ftp, "20261215201859", "", "", ""), http,
       RecordDoubt::OtherAddress},
      {"no MDTM", record(ftp, "", "", "", ""), ftp, RecordDoubt::NoValidator},
      {"an FTP time 30 s before the record", record(ftp, "20261215201930", "", "", ""), ftp,
       RecordDoubt::ChangedTooRecently},
      {"an FTP time with a fraction, in the record's second",
       record(ftp, "20261215202000.500", "", "", ""), ftp, RecordDoubt::ChangedTooRecently},
      {"an FTP time after the record", record(ftp, "20261215203000", "", "", ""), ftp,
       RecordDoubt::ChangedTooRecently},
      {"no validators", record(http, "", "", "", date), http, RecordDoubt::NoValidator},
      {"a weak ETag only", record(http, "", "W/\"5f-1a\"", "", date), http,
       RecordDoubt::NoValidator},
      {"a strong ETag only", record(http, "", "\"5f-1a\"", "", date), http, RecordDoubt::None},
      {"an old date beside a weak ETag", record(http, "", "W/\"5f-1a\"", old, date), http,
       RecordDoubt::None},
      {"a recent date beside a strong ETag", record(http, "", "\"5f-1a\"", recent, date), http,
       RecordDoubt::ChangedTooRecently},
      {"a recent date, measured by the record's time without a Date",
       record(http, "", "", recent, ""), http, RecordDoubt::ChangedTooRecently},
      {"an old date, measured by the record's time without a Date", record(http, "", "", old, ""),
       http, RecordDoubt::None},
      {"a date that cannot be read beside a strong ETag",
       record(http, "", "\"5f-1a\"", "yesterday", date), http, RecordDoubt::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DoubtAbout(c.record, c.address), c.doubt) << c.name;
  }
}

// The validators of a partial answer must show the version the record describes.
TEST(ResumeRecordTest, APartialAnswerContinuesTheRecordOnlyWithItsValidators) {
  const auto marks = [](const char* etag, const char* lastModified) {
    ResumeRecord made;
    made.etag = etag;
    made.lastModified = lastModified;
    return made;
  };
  const char* const date = "Tue, 15 Dec 2026 20:15:00 GMT";
  const char* const later = "Tue, 15 Dec 2026 21:15:00 GMT";
  const struct {
    const char* name;
    ResumeRecord recorded;
    ResumeRecord answer;
    bool continues;
  } cases[] = {
      {"the same strong ETag", marks("\"a\"", ""), marks("\"a\"", ""), true},
      {"another strong ETag", marks("\"a\"", ""), marks("\"b\"", ""), false},
      {"no ETag where it was sent as If-Range", marks("\"a\"", date), marks("", date), false},
      {"the same date", marks("", date), marks("", date), true},
      {"another date", marks("", date), marks("", later), false},
      {"no date where it was sent as If-Range", marks("W/\"a\"", date), marks("W/\"a\"", ""),
       false},
      {"another weak ETag beside the same date", marks("W/\"a\"", date), marks("W/\"b\"", date),
       false},
      {"another date beside the same strong ETag", marks("\"a\"", date), marks("\"a\"", later),
       false},
      {"no date beside the same strong ETag", marks("\"a\"", date), marks("\"a\"", ""), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnswerContinuesRecord(c.recorded, c.answer), c.continues) << c.name;
  }
}

TEST(ResumeRecordTest, RecordTimesAreUtcInTheFormOfMdtm) {
  using namespace std::chrono;
  const sys_seconds moment = sys_days(year(2026) / 2 / 28) + hours(23) + minutes(5) + seconds(9);
  EXPECT_EQ(RecordTimeText(moment + milliseconds(700)), "20260228230509");
  EXPECT_EQ(RecordTime("20260228230509"), moment);
  EXPECT_EQ(RecordTime("20260228230509.123"), moment);
  for (const char* bad : {"", "2026022823050", "20260229230509", "20261328230509", "20260228240509",
                          "2026022823050x", "20260228230509 GMT", "20260228-10509"}) {
    EXPECT_EQ(RecordTime(bad), std::nullopt) << bad;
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
