#pragma once

#include "platform/IniFile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vakdune::app {

// What a download records about the remote file while it runs, in a side file next to
// the local file, so that a later resume can tell whether the remote file is still the
// one the part on disk came from. The side file is "<local name>.resume", an INI file in
// code page 936 like the activity log.
struct ResumeRecord {
  std::string address;      // without user name and password
  int64_t remoteSize = -1;  // as announced; -1 when none was
  std::string modified;     // FTP: the server's MDTM answer, empty when it gave none
  std::string etag;         // HTTP: the answer's ETag, as sent
  std::string lastModified; // HTTP: the answer's Last-Modified, as sent

  bool operator==(const ResumeRecord&) const = default;
};

[[nodiscard]] std::string ResumeRecordPath(const std::string& localName);

// The record next to the local file; nothing when there is none, or it cannot be read,
// or it is damaged (no section, no size): such a record cannot vouch for the part.
[[nodiscard]] std::optional<ResumeRecord> LoadResumeRecord(const std::string& localName);
// The record the side file's INI text holds; nothing when it holds none (no section, no
// size that is a number).
[[nodiscard]] std::optional<ResumeRecord> ReadResumeRecord(const IniFile& ini);
// Writes the record next to the local file, replacing an older one; raises the file
// errors when it cannot.
void SaveResumeRecord(const std::string& localName, const ResumeRecord& record);
void RemoveResumeRecord(const std::string& localName);

// The "If-Range" value that asks for the rest of the part only while the remote file is
// the one the record describes: its strong ETag, else its Last-Modified date; empty when
// the record holds neither (a weak ETag never vouches for the bytes).
[[nodiscard]] std::string IfRangeValue(const ResumeRecord& record);

// The address as the record keeps it: the user name and password are left out.
[[nodiscard]] std::string AddressWithoutCredentials(const std::string& address);

} // namespace vakdune::app
