#include "app/install/StagedSwitch.h"

#include "app/AppTexts.h"
#include "app/install/InstallTexts.h"
#include "app/install/TestStopPoint.h"
#include "platform/Exception.h"
#include "platform/FileStream.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

namespace vakdune::app {

namespace {

using Kind = fs::NameStatus::Kind;

constexpr uint32_t kDefaultFolderPermissions = 0755;
constexpr std::string_view kTemporarySuffix = ".tmp";

// Where one installation keeps its staging folder, backup and journal: in the job folder,
// or beside the engine folder where an earlier build kept them.
struct SwitchPlaces {
  const JobFolder& job;
  const fs::Folder& holder;
  std::string staging;
  std::string backup;
  std::string journal;

  [[nodiscard]] const fs::Folder& engine() const { return job.engine(); }
  [[nodiscard]] std::optional<fs::Folder> stagingFolder() const {
    return holder.child(staging, false);
  }
  [[nodiscard]] std::optional<fs::Folder> backupFolder() const {
    return holder.child(backup, false);
  }
};

SwitchPlaces placesOf(const JobFolder& job) {
  return {job, job.folder(), JobFolder::kStaging, JobFolder::kBackup, JobFolder::kJournal};
}

SwitchPlaces earlierBuildsPlacesOf(const JobFolder& job) {
  return {job, *job.earlierBuildsFolder(), job.earlierBuildsName(".staging"),
          job.earlierBuildsName(".backup"), job.earlierBuildsName(".journal")};
}

// A name below a folder ("sub/b.dat"): its folder, opened one component at a time and
// never through a link, and its last component.
struct Located {
  fs::Folder folder;
  std::string name;

  [[nodiscard]] std::optional<fs::NameStatus> status() const { return folder.status(name); }
  [[nodiscard]] std::string path() const { return folder.pathOf(name); }
};

// Nothing when a folder on the way is missing (or is no folder); `create` makes them.
std::optional<Located> locate(const fs::Folder& root, const std::string& relative,
                              bool create = false) {
  std::optional<fs::Folder> folder = root.child(".", false);
  size_t start = 0;
  for (size_t slash = relative.find('/'); slash != std::string::npos && folder;
       slash = relative.find('/', start)) {
    folder = folder->child(relative.substr(start, slash - start), create);
    start = slash + 1;
  }
  if (!folder) {
    return std::nullopt;
  }
  return Located{std::move(*folder), relative.substr(start)};
}

Located locateExisting(const fs::Folder& root, const std::string& relative) {
  std::optional<Located> found = locate(root, relative);
  if (!found) {
    throw Exception(std::string(texts::kCannotOpenFolderOf) + root.pathOf(relative) +
                    std::string(texts::kPathThenSystemText) + systemErrorText(errno));
  }
  return std::move(*found);
}

void makeFolderLike(const Located& folder, const std::optional<fs::NameStatus>& model) {
  (void)folder.folder.makeChild(folder.name,
                                model ? model->permissions : kDefaultFolderPermissions);
}

std::string_view kindName(Kind kind) {
  switch (kind) {
  case Kind::File: return "file";
  case Kind::Folder: return "folder";
  case Kind::Link: return "link";
  case Kind::Other: break;
  }
  return "special file";
}

[[noreturn]] void refuseKindClash(const std::string& name, Kind staged, Kind existing) {
  throw Exception(std::string(texts::kKindClashPrefix) + std::string(kindName(staged)) + " \"" +
                  name + "\"" + std::string(texts::kKindClashMiddle) +
                  std::string(kindName(existing)) + std::string(texts::kKindClashEnd));
}

// The job folder's name in any letter case: a file system that ignores case would take
// it for the job folder itself.
bool isJobFolderName(std::string_view name) {
  const std::string_view first = name.substr(0, name.find('/'));
  return std::equal(first.begin(), first.end(), JobFolder::kName.begin(), JobFolder::kName.end(),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

void writeJournal(const SwitchPlaces& places, const SwitchJournal& journal) {
  places.holder.replaceFile(places.journal, journal.serialize());
}

void removeJournal(const SwitchPlaces& places) {
  places.holder.removeTree(places.journal);
  places.holder.removeTree(places.journal + std::string(kTemporarySuffix));
}

// Removes what the installation kept; the journal goes last, so that a crash in between
// leaves it to say what is still to tidy.
void tidyUp(const SwitchPlaces& places) {
  places.holder.removeTree(places.backup);
  places.holder.removeTree(places.staging);
  stopPointForTests("cleaned");
  removeJournal(places);
  places.holder.sync();
}

void putBack(const SwitchPlaces& places, const SwitchJournal::File& file) {
  const std::optional<Located> target = locate(places.engine(), file.name);
  if (!target) {
    return; // its folder was never made: it never moved in
  }
  const std::optional<fs::Folder> backup = places.backupFolder();
  const std::optional<Located> saved = backup ? locate(*backup, file.name) : std::nullopt;
  if (const std::optional<fs::NameStatus> savedStatus = saved ? saved->status() : std::nullopt) {
    const std::optional<fs::NameStatus> now = target->status();
    // A folder and a file of one name do not replace each other by a rename (an earlier
    // build could stage such a pair).
    if (now && (now->kind == Kind::Folder) != (savedStatus->kind == Kind::Folder)) {
      target->folder.removeTree(target->name);
    }
    saved->folder.move(saved->name, target->folder, target->name);
    return;
  }
  const std::optional<fs::NameStatus> now = target->status();
  if (!now || now->inode != file.inode) {
    return; // it never moved in
  }
  const std::optional<fs::Folder> staging = places.stagingFolder();
  const std::optional<Located> staged = staging ? locate(*staging, file.name) : std::nullopt;
  if (!staged || !staged->status()) {
    target->folder.removeTree(target->name); // it was new
  } else if (staged->folder.exchange(staged->name, target->folder, target->name) !=
             fs::Exchange::Swapped) {
    throw Exception(std::string(texts::kCannotPutBack) + target->path() +
                    std::string(texts::kCannotPutBackEnd));
  }
}

// Puts every replaced file back and takes every added one out. Each step looks at what is
// on disk, so running it again after a crash in the middle gives the same result: a file
// has moved in when the engine folder holds its staged inode; the file it replaced then
// stands where it was staged (swapped) or in the backup (moved aside where the file
// system cannot swap), and nothing stands there when it was added.
void rollBack(const SwitchPlaces& places, SwitchJournal journal) {
  // Last in, first out: a folder empties before it is removed.
  for (size_t i = journal.files.size(); i-- > 0;) {
    putBack(places, journal.files[i]);
  }
  for (size_t i = journal.newFolders.size(); i-- > 0;) {
    if (const std::optional<Located> folder = locate(places.engine(), journal.newFolders[i])) {
      (void)folder->folder.removeEmptyFolder(folder->name);
    }
  }
  places.engine().syncFileSystem();
  journal.state = SwitchJournal::State::RolledBack;
  writeJournal(places, journal);
  tidyUp(places);
}

void finish(const SwitchPlaces& places, const SwitchJournal& journal) {
  recordInstalledVersions(places.job,
                          {journal.datVersion, journal.engineVersion, journal.descriptorSha256});
  stopPointForTests("installed-written");
  tidyUp(places);
}

// Where the file system cannot swap names: the old file moves to the backup first, then
// the staged one takes its place.
void moveInAfterBackup(const SwitchPlaces& places, const Located& staged, const Located& target,
                       const std::string& name) {
  if (target.status()) {
    const fs::Folder backup =
        places.holder.makeChild(places.backup, places.job.enginePermissions());
    const std::optional<Located> saved = locate(backup, name, true);
    if (!saved) {
      throw Exception(std::string(texts::kCannotCreateFolderOf) + backup.pathOf(name) +
                      std::string(texts::kPathThenSystemText) + systemErrorText(errno));
    }
    target.folder.move(target.name, saved->folder, saved->name);
    stopPointForTests("backup-moved");
  }
  staged.folder.move(staged.name, target.folder, target.name);
}

// Swaps the staged file with the one it replaces, so that the old file waits in the
// staging folder until the switch has finished; one step, nothing to undo half way.
void moveIn(const SwitchPlaces& places, const fs::Folder& staging, const std::string& name) {
  const Located staged = locateExisting(staging, name);
  const Located target = locateExisting(places.engine(), name);
  const fs::Exchange swap = swappingDisabledForTests()
                                ? fs::Exchange::Unsupported
                                : staged.folder.exchange(staged.name, target.folder, target.name);
  switch (swap) {
  case fs::Exchange::Swapped: break;
  case fs::Exchange::TargetMissing:
    staged.folder.move(staged.name, target.folder, target.name);
    break;
  case fs::Exchange::Unsupported: moveInAfterBackup(places, staged, target, name); break;
  }
  stopPointForTests("file-moved");
}

void moveFiles(const SwitchPlaces& places, const SwitchJournal& journal) {
  const std::optional<fs::Folder> staging = places.stagingFolder();
  if (!staging) {
    throw Exception(std::string(texts::kCannotOpenStaging) + places.holder.pathOf(places.staging) +
                    std::string(texts::kPathThenSystemText) + systemErrorText(errno));
  }
  for (const std::string& folder : journal.newFolders) {
    const std::optional<Located> model = locate(*staging, folder);
    makeFolderLike(locateExisting(places.engine(), folder), model ? model->status() : std::nullopt);
  }
  for (const SwitchJournal::File& file : journal.files) {
    moveIn(places, *staging, file.name);
  }
}

// Every entry below the staging folder, folders and files apart, with their inodes.
void listStaged(const fs::Folder& folder, const std::string& prefix,
                std::vector<std::string>& folders, std::vector<SwitchJournal::File>& files) {
  for (const std::string& name : folder.names()) {
    std::string relative = prefix;
    if (!relative.empty()) {
      relative += '/';
    }
    relative += name;
    const std::optional<fs::NameStatus> status = folder.status(name);
    if (!status) {
      continue;
    }
    if (status->kind == Kind::Folder) {
      folders.push_back(relative);
      if (const std::optional<fs::Folder> inner = folder.child(name, false)) {
        listStaged(*inner, relative, folders, files);
      }
    } else {
      files.push_back({status->inode, relative});
    }
  }
}

// What stands in the engine folder at a staged name; nothing when a folder on the way is
// missing, which the switch then makes.
std::optional<fs::NameStatus> engineEntry(const fs::Folder& engine, const std::string& name) {
  const std::optional<Located> found = locate(engine, name);
  return found ? found->status() : std::nullopt;
}

RecoveryOutcome settle(const SwitchPlaces& places) {
  const std::optional<std::string> bytes = places.holder.readFile(places.journal);
  if (!bytes) {
    // Stopped before the switch: the engine folder was never touched.
    const bool staged = places.holder.status(places.staging).has_value();
    places.holder.removeTree(places.staging);
    places.holder.removeTree(places.journal + std::string(kTemporarySuffix));
    return staged ? RecoveryOutcome::RolledBack : RecoveryOutcome::Nothing;
  }
  const std::optional<SwitchJournal> journal = SwitchJournal::parse(*bytes);
  if (!journal) {
    throw Exception(std::string(texts::kJournalUnreadable) + places.holder.pathOf(places.journal) +
                    std::string(texts::kJournalUnreadableEnd));
  }
  switch (journal->state) {
  case SwitchJournal::State::Switching: rollBack(places, *journal); break;
  case SwitchJournal::State::RolledBack: tidyUp(places); break;
  case SwitchJournal::State::Done: finish(places, *journal); return RecoveryOutcome::Finished;
  }
  return RecoveryOutcome::RolledBack;
}

} // namespace

StagedSwitch::StagedSwitch(const std::string& engineFolder)
    : folder_(JobFolder::open(engineFolder)) {}

const std::string& StagedSwitch::prepare() {
  const fs::Folder& holder = folder_.folder();
  holder.removeTree(JobFolder::kStaging);
  (void)holder.makeChild(JobFolder::kStaging, folder_.enginePermissions());
  stagingPath_ = holder.pathOf(JobFolder::kStaging);
  return stagingPath_;
}

void StagedSwitch::discard() const noexcept {
  try {
    folder_.folder().removeTree(JobFolder::kStaging);
  } catch (const std::exception&) {
    // The next recovery removes what is left.
  }
}

SwitchJournal StagedSwitch::planSwitch(const InstalledVersions& versions) const {
  SwitchJournal journal;
  journal.datVersion = versions.datVersion;
  journal.engineVersion = versions.engineVersion;
  journal.descriptorSha256 = versions.descriptorSha256;
  const std::optional<fs::Folder> staging = placesOf(folder_).stagingFolder();
  if (!staging) {
    throw Exception(std::string(texts::kCannotOpenStaging) +
                    folder_.folder().pathOf(JobFolder::kStaging) +
                    std::string(texts::kPathThenSystemText) + systemErrorText(errno));
  }
  std::vector<std::string> folders;
  listStaged(*staging, {}, folders, journal.files);
  // Parents sort before their children; the files of one folder follow each other.
  std::sort(folders.begin(), folders.end());
  std::sort(journal.files.begin(), journal.files.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  // Nothing moves over the job's own folder, and nothing makes a folder swap places with
  // a file: the tidying would delete whichever was swapped out, with all it holds.
  for (const auto& name : folders) {
    if (isJobFolderName(name)) {
      throw Exception(std::string(texts::kReservedNamePrefix) + name +
                      std::string(texts::kReservedNameEnd));
    }
    const std::optional<fs::NameStatus> existing = engineEntry(folder_.engine(), name);
    if (!existing) {
      journal.newFolders.push_back(name);
    } else if (existing->kind != Kind::Folder) {
      refuseKindClash(name, Kind::Folder, existing->kind);
    }
  }
  for (const SwitchJournal::File& file : journal.files) {
    if (isJobFolderName(file.name)) {
      throw Exception(std::string(texts::kReservedNamePrefix) + file.name +
                      std::string(texts::kReservedNameEnd));
    }
    const std::optional<fs::NameStatus> existing = engineEntry(folder_.engine(), file.name);
    if (existing && existing->kind == Kind::Folder) {
      refuseKindClash(file.name, Kind::File, Kind::Folder);
    }
  }
  return journal;
}

void StagedSwitch::commit(const InstalledVersions& versions) {
  const SwitchPlaces places = placesOf(folder_);
  SwitchJournal journal;
  // The staged files reach the disk before the journal names them, and the journal before
  // the first of them moves. Nothing has moved when this fails.
  try {
    journal = planSwitch(versions);
    folder_.folder().syncFileSystem();
    writeJournal(places, journal);
  } catch (const std::exception&) {
    try {
      removeJournal(places);
    } catch (const std::exception&) {
      // The next recovery finds a journal that names nothing moved.
    }
    discard();
    throw;
  }
  stopPointForTests("journal-written");
  try {
    moveFiles(places, journal);
    places.engine().syncFileSystem();
    stopPointForTests("switched");
    SwitchJournal done = journal;
    done.state = SwitchJournal::State::Done;
    writeJournal(places, done);
  } catch (const std::exception&) {
    rollBack(places, journal);
    throw;
  }
  stopPointForTests("done-marked");
  journal.state = SwitchJournal::State::Done;
  finish(places, journal);
}

RecoveryOutcome recoverInstallation(const std::string& engineFolder) {
  const JobFolder job = JobFolder::open(engineFolder);
  RecoveryOutcome earlier = RecoveryOutcome::Nothing;
  if (job.earlierBuildsFolder()) {
    earlier = settle(earlierBuildsPlacesOf(job));
  }
  const RecoveryOutcome own = settle(placesOf(job));
  if (earlier == RecoveryOutcome::RolledBack || own == RecoveryOutcome::RolledBack) {
    return RecoveryOutcome::RolledBack;
  }
  return earlier == RecoveryOutcome::Finished ? earlier : own;
}

} // namespace vakdune::app
