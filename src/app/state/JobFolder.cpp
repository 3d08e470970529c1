#include "app/state/JobFolder.h"

#include "app/AppTexts.h"
#include "platform/Accounts.h"
#include "platform/FileStream.h"

#include <array>
#include <cerrno>
#include <filesystem>

namespace vakdune::app {

namespace {

namespace stdfs = std::filesystem;

constexpr uint32_t kRoot = 0;
constexpr uint32_t kFolderPermissionBits = 01777;

// What the job keeps in its folder, temporary files of the durable writes included.
constexpr std::array kKeptNames = {
    JobFolder::kStaging, JobFolder::kBackup, JobFolder::kJournal,
    "journal.tmp",       JobFolder::kLock,   JobFolder::kInstalled,
    "installed.ini.tmp", JobFolder::kStatus, "status.ini.tmp",
};
// What an earlier build left beside the engine folder.
constexpr std::array<std::string_view, 4> kEarlierBuildsSuffixes = {".staging", ".backup",
                                                                    ".journal", ".journal.tmp"};

std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

} // namespace

JobFolder::JobFolder(fs::Folder engine, fs::Folder folder, PlaceTrust trust, uint32_t permissions,
                     std::optional<fs::Folder> earlierBuildsFolder, std::string earlierBuildsBase)
    : engine_(std::move(engine)), folder_(std::move(folder)), trust_(trust),
      enginePermissions_(permissions), earlierBuildsFolder_(std::move(earlierBuildsFolder)),
      earlierBuildsBase_(std::move(earlierBuildsBase)) {}

JobFolder JobFolder::open(const std::string& engineFolder) {
  return *open(engineFolder, MissingFolders::Create);
}

std::optional<JobFolder> JobFolder::openExisting(const std::string& engineFolder) {
  return open(engineFolder, MissingFolders::Nothing);
}

// Everything is looked at before anything is made, so a refusal leaves all as it was.
std::optional<JobFolder> JobFolder::open(const std::string& engineFolder, MissingFolders missing) {
  // An empty name would put the job's folder, and every name a recovery joins, at the root.
  if (engineFolder.empty()) {
    throw Exception(std::string(texts::kEngineFolderEmpty));
  }
  const std::string configured = withoutTrailingSeparators(engineFolder);
  std::optional<fs::Folder> engine = openResolvedFolder(configured, missing);
  if (!engine) {
    return std::nullopt;
  }
  const std::optional<fs::NameStatus> found = engine->status(".");
  if (!found) {
    throw Exception("Cannot look at \"" + engine->path() + "\". " + systemErrorText(errno));
  }
  const fs::NameStatus& engineStatus = *found;
  const PlaceTrust trust(engineStatus.owner);

  // Beside the engine folder as the settings name it, which may be a link to it: where an
  // earlier build kept its staging folder and journal.
  const stdfs::path configuredPath = stdfs::absolute(configured);
  std::optional<fs::Folder> earlier;
  const std::string earlierBase = configuredPath.filename().string();
  if (!earlierBase.empty() && configuredPath.has_parent_path()) {
    earlier = openResolvedFolder(configuredPath.parent_path().string(), MissingFolders::Nothing);
  }
  if (earlier) {
    for (const std::string_view suffix : kEarlierBuildsSuffixes) {
      (void)trust.checkKeptEntry(*earlier, earlierBase + std::string(suffix));
    }
  }

  const std::string name(kName);
  std::optional<fs::Folder> own;
  if (trust.checkKeptEntry(*engine, name)) {
    own = engine->child(name, false);
    if (!own) {
      throw Exception("Cannot open \"" + engine->pathOf(name) + "\". " + systemErrorText(errno));
    }
    for (const char* kept : kKeptNames) {
      (void)trust.checkKeptEntry(*own, kept);
    }
  } else if (missing == MissingFolders::Nothing) {
    return std::nullopt;
  } else {
    own = engine->makeChild(name, engineStatus.permissions & kFolderPermissionBits);
    // Made by root for an engine folder of another user: that user's jobs, the system's
    // timer among them, must be able to use it too.
    if (accounts::currentUser() == kRoot && engineStatus.owner != kRoot) {
      engine->setOwner(name, engineStatus.owner, engineStatus.group);
    }
    engine->hide(name);
  }
  return JobFolder(std::move(*engine), std::move(*own), trust,
                   engineStatus.permissions & kFolderPermissionBits, std::move(earlier),
                   earlierBase);
}

} // namespace vakdune::app
