#pragma once

#include "app/job/Outcome.h"
#include "app/state/InstalledVersions.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vakdune::app {

class JobFolder;

// What the latest unattended run found, for monitoring that alerts on stale definitions:
// `status.ini` in the engine folder's job folder, rewritten by every run that held the
// job lock. Times are ISO 8601 in UTC; the versions are the installed ones after the run
// (empty when none are recorded).
//   [Status]
//   LastCheck=2026-12-16T10:52:57Z
//   LastOutcome=already-current
//   LastSuccess=2026-12-16T10:52:57Z
//   DatVersion=5000
//   EngineVersion=4400
struct JobStatus {
  std::string lastCheck;
  std::string lastOutcome;
  std::string lastSuccess; // the latest run that installed or found the set current
  std::string datVersion;
  std::string engineVersion;
};

// "2026-12-16T10:52:57Z".
[[nodiscard]] std::string isoUtcTime(std::chrono::system_clock::time_point time);

[[nodiscard]] std::string jobStatusText(const JobStatus& status);
// The values of the [Status] section; keys that are missing stay empty.
[[nodiscard]] JobStatus parseJobStatus(std::string_view text);

// The status a run leaves: this run's time and outcome, the installed versions, and the
// time of the latest success — this run's, or the one the earlier record names.
[[nodiscard]] JobStatus statusAfterRun(const std::optional<JobStatus>& earlier, Outcome outcome,
                                       std::chrono::system_clock::time_point now,
                                       const std::optional<InstalledVersions>& installed);

// Replaces the record in one step (a crash leaves the old or the new one).
void recordJobStatus(const JobFolder& folder, const JobStatus& status);
// Nothing when no record is there or it cannot be read.
[[nodiscard]] std::optional<JobStatus> readJobStatus(const JobFolder& folder);

} // namespace vakdune::app
