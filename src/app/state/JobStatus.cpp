/*
 * Formats, parses, derives and stores the `status.ini` record of a job's latest run. The kKeys
 * table pairs each key with a pointer to its JobStatus member, so writing and reading go through
 * the same five keys. statusAfterRun builds a run's record from the earlier record, the outcome,
 * the time and the installed versions. recordJobStatus and readJobStatus store and fetch it
 * through the job folder.
 */
#include "app/state/JobStatus.h"

#include "app/state/JobFolder.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"

#include <array>
#include <ctime>

namespace vakdune::app {

namespace {

constexpr std::string_view kSection = "[Status]";

// The record's keys in the order they are written, each with its member.
struct StatusKey {
  std::string_view key;
  std::string JobStatus::*value;
};
// A key added here is both written and read; its place in the array is its place in the text.
constexpr std::array<StatusKey, 5> kKeys{{{"LastCheck", &JobStatus::lastCheck},
                                          {"LastOutcome", &JobStatus::lastOutcome},
                                          {"LastSuccess", &JobStatus::lastSuccess},
                                          {"DatVersion", &JobStatus::datVersion},
                                          {"EngineVersion", &JobStatus::engineVersion}}};

} // namespace

std::string isoUtcTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  // gmtime_r breaks the time into UTC fields, so the text does not depend on the local time zone.
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  std::array<char, 32> text{};
  // A four-digit year gives 20 characters, as in "2026-12-16T10:52:57Z"; strftime returns 0 when
  // the text does not fit, which gives an empty string.
  const size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return {text.data(), length};
}

std::string jobStatusText(const JobStatus& status) {
  std::string text(kSection);
  text += '\n';
  for (const StatusKey& key : kKeys) {
    text += key.key;
    // Every key is written, empty ones too, as in "LastSuccess=" before any run has succeeded.
    text += '=' + status.*key.value + '\n';
  }
  return text;
}

JobStatus parseJobStatus(std::string_view text) {
  JobStatus status;
  bool inSection = false;
  // The record is the program's own: names and values are taken as written.
  forEachIniLine(text, "", [&](const IniLine& line) {
    if (line.kind == IniLine::Kind::Section) {
      inSection = line.text == kSection;
    } else if (line.kind == IniLine::Kind::Entry && inSection) {
      for (const StatusKey& key : kKeys) {
        if (line.name == key.key) {
          // A repeated key overwrites the value before it, so the last value counts; unknown keys
          // are skipped.
          status.*key.value = std::string(line.value);
        }
      }
    }
  });
  return status;
}

JobStatus statusAfterRun(const std::optional<JobStatus>& earlier, Outcome outcome,
                         std::chrono::system_clock::time_point now,
                         const std::optional<InstalledVersions>& installed) {
  JobStatus status;
  status.lastCheck = isoUtcTime(now);
  status.lastOutcome = std::string(outcomeName(outcome));
  if (succeeded(outcome)) {
    status.lastSuccess = status.lastCheck;
  } else if (earlier) {
    status.lastSuccess = earlier->lastSuccess;
  }
  // Without installed versions, both versions are written empty, even where the earlier record
  // named some.
  if (installed) {
    status.datVersion = installed->datVersion;
    status.engineVersion = installed->engineVersion;
  }
  return status;
}

void recordJobStatus(const JobFolder& folder, const JobStatus& status) {
  folder.folder().replaceFile(JobFolder::kStatus, jobStatusText(status));
}

std::optional<JobStatus> readJobStatus(const JobFolder& folder) {
  try {
    const std::optional<std::string> text = folder.folder().readFile(JobFolder::kStatus);
    return text ? std::optional<JobStatus>(parseJobStatus(*text)) : std::nullopt;
  } catch (const Exception&) {
    return std::nullopt;
  }
}

} // namespace vakdune::app
