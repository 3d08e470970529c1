#pragma once

#include "app/install/SwitchJournal.h"
#include "app/state/InstalledVersions.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vakdune::app {

// The folders and the journal an installation keeps beside the engine folder, on its file
// system (so that files move by rename) and never inside it.
struct SwitchLocations {
  explicit SwitchLocations(const std::string& engineFolder);

  std::string engine;  // without a trailing separator
  std::string staging; // the new set is extracted here
  std::string backup;  // where names cannot be swapped, the replaced files wait here
  std::string journal;
};

// An installation that never leaves the engine folder half updated: the new set is
// extracted into a fresh staging folder, and only a complete set is switched in, file by
// file, each replaced file kept (swapped into the staging folder) until the last one has
// moved. A journal beside the engine folder records the plan before the first move, so
// that a crash at any point is settled by recoverInstallation: rolled back while the
// switch ran, finished after it. Files of the engine folder that the new set does not hold stay.
class StagedSwitch {
public:
  StagedSwitch(const std::string& engineFolder, std::string installedStatePath);

  // Creates the staging folder fresh and empty (and the engine folder when it is
  // missing); returns the staging folder.
  [[nodiscard]] const std::string& prepare() const;
  // Removes the staging folder: the extraction did not complete.
  void discard() const noexcept;
  // Switches the staged set in and records the versions. On a failure everything is
  // rolled back and the error raised.
  void commit(const InstalledVersions& versions);

  [[nodiscard]] const SwitchLocations& locations() const noexcept { return locations_; }

  // The staged files are flushed before the switch; an extraction into the staging folder
  // hands every this many bytes of a file to the disk as it goes, so that the flush waits
  // only for the rest instead of for the whole set.
  static constexpr uint64_t kWriteBehindBytes = uint64_t{8} << 20;

private:
  [[nodiscard]] SwitchJournal planSwitch(const InstalledVersions& versions) const;
  void moveFiles(const SwitchJournal& journal) const;
  void moveIn(const std::string& file) const;
  void moveInAfterBackup(const std::string& file) const;

  SwitchLocations locations_;
  std::string installedStatePath_;
};

enum class RecoveryOutcome {
  Nothing,    // no installation had been interrupted
  RolledBack, // an interrupted installation was undone: the engine folder holds the old set
  Finished,   // the switch had finished; what was left of the tidying is done
};

// Settles an installation that a crash interrupted. Every program that installs runs it
// at start-up before anything else. Raises an Exception when the journal cannot be read
// or a step fails; the journal then stays for the next attempt.
RecoveryOutcome recoverInstallation(const std::string& engineFolder,
                                    const std::string& installedStatePath);

} // namespace vakdune::app
