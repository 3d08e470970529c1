#include "app/download/ResumeRecord.h"

#include "app/download/AddressParsing.h"
#include "net/Cookie.h"
#include "platform/CodePage.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/WholeNumber.h"

#include <algorithm>
#include <cstdio>

namespace vakdune::app {

namespace {

constexpr std::string_view kSection = "Resume";
constexpr std::string_view kSuffix = ".resume";

// A value on one line of the file: line breaks and other control characters would end
// the line early, so they are left out.
std::string oneLine(const std::string& value) {
  std::string line;
  for (const char c : value) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
      line += c;
    }
  }
  return line;
}

// A size as recorded: -1 when none was announced.
std::optional<int64_t> sizeOf(const std::string& text) {
  const std::optional<int64_t> size = wholeNumber<int64_t>(text);
  return size && *size >= -1 ? size : std::nullopt;
}

// Quoted, so that reading gives back the value exactly: the reader takes one pair of
// quotes off (an ETag is quoted itself) and blanks at the ends stay inside them.
std::string quotedLine(const std::string& value) {
  return "\"" + oneLine(value) + "\"";
}

bool isStrongEtag(const std::string& etag) {
  return !etag.empty() && !etag.starts_with("W/");
}

// An HTTP date in any of its three forms, to the second.
std::optional<std::chrono::sys_seconds> httpTime(const std::string& text) {
  const std::optional<net::CookieClock::time_point> moment = net::parseCookieDate(text);
  if (!moment) {
    return std::nullopt;
  }
  return std::chrono::floor<std::chrono::seconds>(*moment);
}

// Whether a file time lies far enough before the moment it was stated to prove the
// version; false when either cannot be read.
bool provesVersion(std::optional<std::chrono::sys_seconds> fileTime,
                   std::optional<std::chrono::sys_seconds> stated) {
  return fileTime && stated && *fileTime <= *stated - kTimeProofMargin;
}

RecordDoubt ftpDoubt(const ResumeRecord& record) {
  if (record.modified.empty()) {
    return RecordDoubt::NoValidator;
  }
  return provesVersion(RecordTime(record.modified), RecordTime(record.recorded))
             ? RecordDoubt::None
             : RecordDoubt::ChangedTooRecently;
}

// A strong ETag vouches unless the Last-Modified beside it is too recent: a server that
// makes its ETag from time and size gives a file replaced within that second the same one.
// A date that cannot be read counts as none.
RecordDoubt httpDoubt(const ResumeRecord& record) {
  if (const std::optional<std::chrono::sys_seconds> modified = httpTime(record.lastModified)) {
    const std::optional<std::chrono::sys_seconds> stated =
        record.date.empty() ? RecordTime(record.recorded) : httpTime(record.date);
    return provesVersion(modified, stated) ? RecordDoubt::None : RecordDoubt::ChangedTooRecently;
  }
  return isStrongEtag(record.etag) ? RecordDoubt::None : RecordDoubt::NoValidator;
}

} // namespace

std::string ResumeRecordPath(const std::string& localName) {
  return localName + std::string(kSuffix);
}

std::string AddressWithoutCredentials(const std::string& address) {
  const size_t scheme = address.find("://");
  const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t pathStart = address.find('/', hostStart);
  const size_t at = address.rfind('@', pathStart == std::string::npos ? address.size() : pathStart);
  if (at == std::string::npos || at < hostStart) {
    return address;
  }
  return address.substr(0, hostStart) + address.substr(at + 1);
}

std::string IfRangeValue(const ResumeRecord& record) {
  return isStrongEtag(record.etag) ? record.etag : record.lastModified;
}

RecordDoubt DoubtAbout(const std::optional<ResumeRecord>& record, const std::string& address) {
  if (!record) {
    return RecordDoubt::Missing;
  }
  if (record->address != AddressWithoutCredentials(address)) {
    return RecordDoubt::OtherAddress;
  }
  return ClassifyAddress(address) == akFtp ? ftpDoubt(*record) : httpDoubt(*record);
}

bool AnswerContinuesRecord(const ResumeRecord& recorded, const ResumeRecord& answer) {
  const auto agree = [](const std::string& was, const std::string& is) {
    return was.empty() || is.empty() || was == is;
  };
  const std::string& proof = isStrongEtag(recorded.etag) ? answer.etag : answer.lastModified;
  return !proof.empty() && agree(recorded.etag, answer.etag) &&
         agree(recorded.lastModified, answer.lastModified);
}

std::string RecordTimeText(std::chrono::system_clock::time_point moment) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(moment);
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(seconds - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::optional<std::chrono::sys_seconds> RecordTime(const std::string& text) {
  constexpr size_t kDigits = 14; // YYYYMMDDHHMMSS, perhaps followed by a fraction
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() < kDigits || !std::all_of(text.begin(), text.begin() + kDigits, isDigit) ||
      (text.size() > kDigits && text[kDigits] != '.')) {
    return std::nullopt;
  }
  const auto field = [&text](size_t at, size_t length) {
    return wholeNumber<int>(std::string_view(text).substr(at, length));
  };
  const auto year = field(0, 4);
  const auto month = field(4, 2);
  const auto day = field(6, 2);
  const auto hour = field(8, 2);
  const auto minute = field(10, 2);
  const auto second = field(12, 2);
  if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) {
    return std::nullopt;
  }
  return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
         std::chrono::seconds(*second);
}

std::optional<ResumeRecord> LoadResumeRecord(const std::string& localName) {
  return ReadResumeRecord(IniFile::load(ResumeRecordPath(localName)));
}

std::optional<ResumeRecord> ReadResumeRecord(const IniFile& ini) {
  const std::optional<int64_t> size = sizeOf(ini.readString(kSection, "RemoteSize"));
  if (!size) {
    return std::nullopt;
  }
  ResumeRecord record;
  record.address = ini.readString(kSection, "Address");
  record.remoteSize = *size;
  record.modified = ini.readString(kSection, "MDTM");
  record.etag = ini.readString(kSection, "ETag");
  record.lastModified = ini.readString(kSection, "Last-Modified");
  record.date = ini.readString(kSection, "Date");
  record.recorded = ini.readString(kSection, "Recorded");
  return record;
}

void SaveResumeRecord(const std::string& localName, const ResumeRecord& record) {
  const std::string text = "[" + std::string(kSection) + "]\r\n" +
                           "Address=" + quotedLine(AddressWithoutCredentials(record.address)) +
                           "\r\nRemoteSize=" + std::to_string(record.remoteSize) +
                           "\r\nMDTM=" + quotedLine(record.modified) +
                           "\r\nETag=" + quotedLine(record.etag) +
                           "\r\nLast-Modified=" + quotedLine(record.lastModified) +
                           "\r\nDate=" + quotedLine(record.date) +
                           "\r\nRecorded=" + quotedLine(record.recorded) + "\r\n";
  FileStream file(ResumeRecordPath(localName), FileStream::Mode::Create, FileAccess::Write,
                  FileShare::None);
  file.writeAll(asBytes(codepage::utf8ToCp936(text)));
}

void RemoveResumeRecord(const std::string& localName) {
  (void)fs::deleteFile(ResumeRecordPath(localName));
}

} // namespace vakdune::app
