#pragma once

#include <string>
#include <string_view>

namespace vakdune::app {

// How an update job, or one of its steps, ended. Front ends render it; none of them reads
// an outcome back from a text it was shown.
enum class Outcome {
  Installed,          // the zip's set was switched in, or the package was started
  Published,          // a signing mirror published a new set
  AlreadyCurrent,     // the installed versions are the descriptor's
  UpdateAvailable,    // only compared, and the descriptor names other versions
  DescriptorUnusable, // the descriptor was fetched but is refused or names nothing
  DownloadIncomplete, // the transfer failed, was too slow, ended short of what was
                      // announced, or was stopped at its size limit
  InstallationFailed, // not installed; the engine folder is as it was before
  PackageRefused,     // the package's signature does not lead to a trusted publisher
  PackageNotTrusted,  // the user declined the package's publisher
  Interrupted,        // Abort or an interrupt stopped the job; a partial file stays
  AnotherJobRunning,  // another job holds the lock of the update job
  Cancelled,          // the user cancelled before anything was fetched
  UpdateRefused,      // the signing rules refused the update: a descriptor unsigned,
                      // signed by another, expired or incomplete, a file other than the
                      // signed one, or versions older than the installed ones
  // The descriptor could not be fetched whole: no server reachable, a failed, cut or too
  // slow transfer, or its size limit passed.
  DescriptorUnreachable,
  // The run's time limit (--max-time) stopped it as an interrupt does.
  TimeLimitReached,
};

struct JobResult {
  Outcome outcome = Outcome::Installed;
  // One line for the user: the versions installed, or why the job ended as it did.
  std::string reason;
};

// The exit status of an unattended run, by outcome: the program's one table of them.
//   0  installed, already current, or published (a signing mirror)
//   1  failed (every other outcome)
//   2  bad arguments or settings (before a job runs)
//   3  an update is available (only compared)
//   4  the network failed: no server reachable, a transfer incomplete, a size, speed or
//      time limit reached
//   5  the signing rules refused the update (also when only compared)
[[nodiscard]] int exitStatusOf(Outcome outcome);
inline constexpr int kExitBadArguments = 2;

// The outcome's name where programs read it (the job's status record, the hooks'
// environment): "installed", "already-current", "descriptor-unreachable" and so on.
[[nodiscard]] std::string_view outcomeName(Outcome outcome);
// Whether the run ended as it should: installed, or already current.
[[nodiscard]] bool succeeded(Outcome outcome);

} // namespace vakdune::app
