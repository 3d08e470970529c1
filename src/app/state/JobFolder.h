#pragma once

#include "app/state/PlaceTrust.h"
#include "platform/Folder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vakdune::app {

// The folder `.vakdune` inside an engine folder: everything the update job keeps for that
// engine folder lives there, on the engine folder's own file system (so that files move
// into it by rename, whether the engine folder is a link to another file system or a
// mount point of its own, and whatever may be written beside it): the job lock, the
// installed versions, the latest run's status, and an installation's staging folder, backup and
// journal. Every job on one engine folder, whoever runs it, shares them.
//
// Opening it checks everything it finds there (and what an earlier build left beside the
// engine folder) against PlaceTrust before anything is made or moved, so a refusal
// changes nothing.
class JobFolder {
public:
  static constexpr std::string_view kName = ".vakdune";
  static constexpr const char* kStaging = "staging";
  static constexpr const char* kBackup = "backup";
  static constexpr const char* kJournal = "journal";
  static constexpr const char* kLock = "update.lock";
  static constexpr const char* kInstalled = "installed.ini";
  static constexpr const char* kStatus = "status.ini";

  // Opens the engine folder and its job folder, making both when missing. Raises
  // UntrustedPlace, or Exception when they cannot be opened or made.
  [[nodiscard]] static JobFolder open(const std::string& engineFolder);
  // The same without making anything: nothing when either folder is missing.
  [[nodiscard]] static std::optional<JobFolder> openExisting(const std::string& engineFolder);

  [[nodiscard]] const fs::Folder& engine() const noexcept { return engine_; }
  [[nodiscard]] const fs::Folder& folder() const noexcept { return folder_; }
  [[nodiscard]] const PlaceTrust& trust() const noexcept { return trust_; }
  // The engine folder's permissions, which the folders made for it take.
  [[nodiscard]] uint32_t enginePermissions() const noexcept { return enginePermissions_; }

  // Where an earlier build kept an installation's staging folder, backup and journal:
  // beside the engine folder as the settings name it, as "<name>.staging" and so on.
  // Nothing where the engine folder has no folder above it.
  [[nodiscard]] const std::optional<fs::Folder>& earlierBuildsFolder() const noexcept {
    return earlierBuildsFolder_;
  }
  [[nodiscard]] std::string earlierBuildsName(std::string_view suffix) const {
    return earlierBuildsBase_ + std::string(suffix);
  }

private:
  JobFolder(fs::Folder engine, fs::Folder folder, PlaceTrust trust, uint32_t permissions,
            std::optional<fs::Folder> earlierBuildsFolder, std::string earlierBuildsBase);
  [[nodiscard]] static std::optional<JobFolder> open(const std::string& engineFolder,
                                                     MissingFolders missing);

  fs::Folder engine_;
  fs::Folder folder_;
  PlaceTrust trust_;
  uint32_t enginePermissions_;
  std::optional<fs::Folder> earlierBuildsFolder_;
  std::string earlierBuildsBase_;
};

} // namespace vakdune::app
