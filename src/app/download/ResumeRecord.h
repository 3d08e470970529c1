#pragma once

#include "platform/IniFile.h"

#include <chrono>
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
  std::string date;         // HTTP: the answer's Date, as sent
  std::string recorded;     // when the record was made, by this machine's clock (UTC, as MDTM)

  bool operator==(const ResumeRecord&) const = default;
};

// Why a record cannot vouch that the remote file is still the one its part came from.
enum class RecordDoubt {
  None,         // it can, as far as the server keeps its word
  Missing,      // there is no record, or none that can be read
  OtherAddress, // it was made for another address
  // The server named nothing that tells one version of the file from another: no MDTM
  // time (FTP); neither a strong ETag nor a Last-Modified date (HTTP).
  NoValidator,
  // The file's time lay less than kTimeProofMargin before the moment it was recorded (the
  // answer's Date, else the record's own time): a file replaced within the same second
  // keeps that time, and an ETag made of time and size, as common servers make it.
  ChangedTooRecently,
};

// A time stated for a file proves its version only when it lies at least this long
// before the moment it was stated.
inline constexpr std::chrono::seconds kTimeProofMargin{60};

// Whether the record may vouch for a part to be continued from `address` (credentials
// are not compared).
[[nodiscard]] RecordDoubt DoubtAbout(const std::optional<ResumeRecord>& record,
                                     const std::string& address);

// Whether the validators of a partial answer (`answer`: its ETag and Last-Modified)
// show the version the record describes: the one If-Range carried must come back
// unchanged, and neither may differ from the record's.
[[nodiscard]] bool AnswerContinuesRecord(const ResumeRecord& recorded, const ResumeRecord& answer);

// A moment as the record keeps it: "YYYYMMDDHHMMSS" in UTC, the form of an MDTM answer.
[[nodiscard]] std::string RecordTimeText(std::chrono::system_clock::time_point moment);
// The moment an MDTM answer (or RecordTimeText) names, to the second; nothing when it is
// not one.
[[nodiscard]] std::optional<std::chrono::sys_seconds> RecordTime(const std::string& text);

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
