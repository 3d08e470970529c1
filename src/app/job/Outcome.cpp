#include "app/job/Outcome.h"

namespace vakdune::app {

int exitStatusOf(Outcome outcome) {
  switch (outcome) {
  case Outcome::Installed:
  case Outcome::Published:
  case Outcome::AlreadyCurrent: return 0;
  case Outcome::UpdateAvailable: return 3;
  case Outcome::UpdateRefused: return 5;
  case Outcome::DescriptorUnusable:
  case Outcome::DownloadIncomplete:
  case Outcome::InstallationFailed:
  case Outcome::PackageRefused:
  case Outcome::PackageNotTrusted:
  case Outcome::Interrupted:
  case Outcome::AnotherJobRunning:
  case Outcome::Cancelled: return 1;
  }
  return 1;
}

} // namespace vakdune::app
