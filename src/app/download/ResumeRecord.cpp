#include "app/download/ResumeRecord.h"

#include "platform/CodePage.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/WholeNumber.h"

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
  const bool strong = !record.etag.empty() && !record.etag.starts_with("W/");
  return strong ? record.etag : record.lastModified;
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
  return record;
}

void SaveResumeRecord(const std::string& localName, const ResumeRecord& record) {
  const std::string text = "[" + std::string(kSection) + "]\r\n" +
                           "Address=" + quotedLine(AddressWithoutCredentials(record.address)) +
                           "\r\nRemoteSize=" + std::to_string(record.remoteSize) +
                           "\r\nMDTM=" + quotedLine(record.modified) +
                           "\r\nETag=" + quotedLine(record.etag) +
                           "\r\nLast-Modified=" + quotedLine(record.lastModified) + "\r\n";
  FileStream file(ResumeRecordPath(localName), FileStream::Mode::Create, FileAccess::Write,
                  FileShare::None);
  file.writeAll(asBytes(codepage::utf8ToCp936(text)));
}

void RemoveResumeRecord(const std::string& localName) {
  (void)fs::deleteFile(ResumeRecordPath(localName));
}

} // namespace vakdune::app
