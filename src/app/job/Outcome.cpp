/*
 * Maps each outcome to the exit status of an unattended run and to the name that programs read.
 * succeeded follows from the status, so any outcome mapped to 0 counts as success. Each switch
 * lists every enumerator; the returns after them apply only to a value outside the enumeration.
 */
#include "app/job/Outcome.h"

namespace vakdune::app {

int exitStatusOf(Outcome outcome) {
  switch (outcome) {
  case Outcome::Installed:
  case Outcome::Published:
  case Outcome::AlreadyCurrent: return 0;
  // A check-only run that finds other versions exits with 3, which is distinct from both success
  // (0) and failure (1).
  case Outcome::UpdateAvailable: return 3;
  case Outcome::DescriptorUnreachable:
  case Outcome::DownloadIncomplete:
  case Outcome::TimeLimitReached: return 4;
  case Outcome::UpdateRefused: return 5;
  case Outcome::DescriptorUnusable:
  case Outcome::InstallationFailed:
  case Outcome::PackageRefused:
  case Outcome::PackageNotTrusted:
  case Outcome::Interrupted:
  case Outcome::AnotherJobRunning:
  case Outcome::Cancelled: return 1;
  }
  return 1;
}

std::string_view outcomeName(Outcome outcome) {
  switch (outcome) {
  case Outcome::Installed: return "installed";
  case Outcome::AlreadyCurrent: return "already-current";
  case Outcome::UpdateAvailable: return "update-available";
  case Outcome::DescriptorUnusable: return "descriptor-unusable";
  case Outcome::DownloadIncomplete: return "download-incomplete";
  case Outcome::InstallationFailed: return "installation-failed";
  case Outcome::PackageRefused: return "package-refused";
  case Outcome::PackageNotTrusted: return "package-not-trusted";
  case Outcome::Interrupted: return "interrupted";
  case Outcome::AnotherJobRunning: return "another-job-running";
  case Outcome::Cancelled: return "cancelled";
  case Outcome::DescriptorUnreachable: return "descriptor-unreachable";
  case Outcome::UpdateRefused: return "update-refused";
  case Outcome::Published: return "published";
  case Outcome::TimeLimitReached: return "time-limit-reached";
  }
  return "failed";
}

// Published also counts as success, because it shares exit status 0 with Installed and
// AlreadyCurrent.
bool succeeded(Outcome outcome) {
  return exitStatusOf(outcome) == 0;
}

} // namespace vakdune::app
