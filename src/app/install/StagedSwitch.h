#pragma once

#include "app/install/SwitchJournal.h"
#include "app/state/InstalledVersions.h"
#include "app/state/JobFolder.h"

#include <cstdint>
#include <string>

namespace vakdune::app {

// An installation that never leaves the engine folder half updated: the new set is
// extracted into a fresh staging folder, and only a complete set is switched in, file by
// file, each replaced file kept (swapped into the staging folder) until the last one has
// moved. A journal records the plan before the first move, so that a crash at any point is
// settled by recoverInstallation: rolled back while the switch ran, finished after it.
// Files of the engine folder that the new set does not hold stay. The staging folder, the
// backup and the journal live in the engine folder's job folder (JobFolder), on its file
// system, so every move is a rename there.
class StagedSwitch {
public:
  // Opens the engine folder's job folder, making both when missing; raises UntrustedPlace
  // or Exception.
  explicit StagedSwitch(const std::string& engineFolder);

  // Creates the staging folder fresh and empty; returns its path.
  [[nodiscard]] const std::string& prepare();
  // Removes the staging folder: the extraction did not complete.
  void discard() const noexcept;
  // Switches the staged set in and records the versions. The set is refused before
  // anything moves when one of its names stands in the engine folder as another kind of
  // entry (a file where the engine folder holds a folder, or the reverse), or is the job
  // folder's. On a failure everything is rolled back and the error raised.
  void commit(const InstalledVersions& versions);

  [[nodiscard]] const JobFolder& folder() const noexcept { return folder_; }

  // The staged files are flushed before the switch; an extraction into the staging folder
  // hands every this many bytes of a file to the disk as it goes, so that the flush waits
  // only for the rest instead of for the whole set.
  static constexpr uint64_t kWriteBehindBytes = uint64_t{8} << 20;

private:
  [[nodiscard]] SwitchJournal planSwitch(const InstalledVersions& versions) const;

  JobFolder folder_;
  std::string stagingPath_;
};

enum class RecoveryOutcome {
  Nothing,    // no installation had been interrupted
  RolledBack, // an interrupted installation was undone: the engine folder holds the old set
  Finished,   // the switch had finished; what was left of the tidying is done
};

// Settles an installation that a crash interrupted — in the job folder, or beside the
// engine folder where an earlier build kept its journal. Every program that installs runs
// it, under the job lock, before anything else. Raises UntrustedPlace when something it
// finds cannot be trusted (nothing is changed then), and Exception when the journal cannot
// be read or a step fails; the journal then stays for the next attempt.
RecoveryOutcome recoverInstallation(const std::string& engineFolder);

} // namespace vakdune::app
