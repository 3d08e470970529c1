#include "app/install/StagedSwitch.h"

#include "app/AppTexts.h"
#include "app/install/TestStopPoint.h"
#include "platform/DurableFiles.h"
#include "platform/Exception.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace vakdune::app {

namespace stdfs = std::filesystem;

namespace {

std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

std::string folderOf(const std::string& path) {
  return stdfs::path(path).parent_path().string();
}

std::string join(const std::string& folder, const std::string& relative) {
  return folder + "/" + relative;
}

// Whether anything (a file, a folder, a dangling link) stands at the path.
bool present(const std::string& path) {
  std::error_code error;
  return stdfs::symlink_status(path, error).type() != stdfs::file_type::not_found && !error;
}

void removeTree(const std::string& path) {
  std::error_code error;
  stdfs::remove_all(path, error);
  if (error) {
    throw Exception("Cannot remove \"" + path + "\". " + error.message());
  }
}

// The folders of the path's parent chain below the root, created as needed.
void createParents(const std::string& path) {
  std::error_code error;
  stdfs::create_directories(stdfs::path(path).parent_path(), error);
  if (error) {
    throw Exception("Cannot create the folder of \"" + path + "\". " + error.message());
  }
}

void putBack(const SwitchLocations& locations, const SwitchJournal::File& file) {
  const std::string target = join(locations.engine, file.name);
  const std::string saved = join(locations.backup, file.name);
  if (present(saved)) {
    if (std::rename(saved.c_str(), target.c_str()) != 0) {
      // A folder and a file of one name do not replace each other by a rename.
      removeTree(target);
      durable::renamePath(saved, target);
    }
    return;
  }
  if (durable::inodeOf(target) != file.inode) {
    return; // it never moved in
  }
  const std::string staged = join(locations.staging, file.name);
  if (!present(staged)) {
    removeTree(target);
  } else if (durable::exchangePaths(staged, target) != durable::Exchange::Swapped) {
    throw Exception("Cannot put \"" + target + "\" back.");
  }
}

void writeJournal(const SwitchLocations& locations, const SwitchJournal& journal) {
  durable::replaceFile(locations.journal, journal.serialize());
}

// Removes what the installation kept beside the engine folder; the journal goes last, so
// that a crash in between leaves it to say what is still to tidy.
void tidyUp(const SwitchLocations& locations) {
  removeTree(locations.backup);
  removeTree(locations.staging);
  stopPointForTests("cleaned");
  std::error_code error;
  stdfs::remove(locations.journal, error);
  stdfs::remove(locations.journal + ".tmp", error);
  durable::syncFolder(folderOf(locations.engine));
}

// Puts every replaced file back and takes every added one out. Each step looks at what is
// on disk, so running it again after a crash in the middle gives the same result: a file
// has moved in when the engine folder holds its staged inode; the file it replaced then
// stands where it was staged (swapped) or in the backup (moved aside where the file
// system cannot swap), and nothing stands there when it was added.
void rollBack(const SwitchLocations& locations, SwitchJournal journal) {
  // Last in, first out: a folder empties before it is removed.
  for (size_t i = journal.files.size(); i-- > 0;) {
    putBack(locations, journal.files[i]);
  }
  for (size_t i = journal.newFolders.size(); i-- > 0;) {
    std::error_code error;
    stdfs::remove(join(locations.engine, journal.newFolders[i]), error); // only when empty
  }
  durable::syncFileSystemOf(locations.engine);
  journal.state = SwitchJournal::State::RolledBack;
  writeJournal(locations, journal);
  tidyUp(locations);
}

void finish(const SwitchLocations& locations, const std::string& statePath,
            const SwitchJournal& journal) {
  recordInstalledVersions(statePath, {journal.datVersion, journal.engineVersion});
  stopPointForTests("installed-written");
  tidyUp(locations);
}

void createFolderLike(const std::string& folder, const std::string& model) {
  struct stat st {};
  const mode_t mode = ::stat(model.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
    throw Exception("Cannot create \"" + folder + "\". " + systemErrorText(errno));
  }
}

} // namespace

SwitchLocations::SwitchLocations(const std::string& engineFolder)
    : engine(withoutTrailingSeparators(engineFolder)), staging(engine + ".staging"),
      backup(engine + ".backup"), journal(engine + ".journal") {}

StagedSwitch::StagedSwitch(const std::string& engineFolder, std::string installedStatePath)
    : locations_(engineFolder), installedStatePath_(std::move(installedStatePath)) {}

const std::string& StagedSwitch::prepare() const {
  std::error_code error;
  stdfs::create_directories(locations_.engine, error);
  if (error) {
    throw Exception("Cannot create \"" + locations_.engine + "\". " + error.message());
  }
  removeTree(locations_.staging);
  createFolderLike(locations_.staging, locations_.engine);
  return locations_.staging;
}

void StagedSwitch::discard() const noexcept {
  std::error_code error;
  stdfs::remove_all(locations_.staging, error);
}

SwitchJournal StagedSwitch::planSwitch(const InstalledVersions& versions) const {
  SwitchJournal journal;
  journal.datVersion = versions.datVersion;
  journal.engineVersion = versions.engineVersion;
  std::vector<std::string> folders;
  for (const auto& entry : stdfs::recursive_directory_iterator(locations_.staging)) {
    const std::string relative =
        entry.path().lexically_relative(locations_.staging).generic_string();
    if (entry.is_directory() && !entry.is_symlink()) {
      folders.push_back(relative);
    } else {
      journal.files.push_back({durable::inodeOf(entry.path().string()).value_or(0), relative});
    }
  }
  // Parents sort before their children; the files of one folder follow each other.
  std::sort(folders.begin(), folders.end());
  std::sort(journal.files.begin(), journal.files.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const std::string& folder : folders) {
    if (!present(join(locations_.engine, folder))) {
      journal.newFolders.push_back(folder);
    }
  }
  return journal;
}

// Swaps the staged file with the one it replaces, so that the old file waits in the
// staging folder until the switch has finished; one step, nothing to undo half way.
void StagedSwitch::moveIn(const std::string& file) const {
  const std::string staged = join(locations_.staging, file);
  const std::string target = join(locations_.engine, file);
  const durable::Exchange swap = swappingDisabledForTests()
                                     ? durable::Exchange::Unsupported
                                     : durable::exchangePaths(staged, target);
  switch (swap) {
  case durable::Exchange::Swapped: break;
  case durable::Exchange::TargetMissing: durable::renamePath(staged, target); break;
  case durable::Exchange::Unsupported: moveInAfterBackup(file); break;
  }
  stopPointForTests("file-moved");
}

// Where the file system cannot swap names: the old file moves to the backup first, then
// the staged one takes its place.
void StagedSwitch::moveInAfterBackup(const std::string& file) const {
  const std::string staged = join(locations_.staging, file);
  const std::string target = join(locations_.engine, file);
  if (present(target)) {
    const std::string saved = join(locations_.backup, file);
    createParents(saved);
    durable::renamePath(target, saved);
    stopPointForTests("backup-moved");
  }
  durable::renamePath(staged, target);
}

void StagedSwitch::moveFiles(const SwitchJournal& journal) const {
  for (const std::string& folder : journal.newFolders) {
    createFolderLike(join(locations_.engine, folder), join(locations_.staging, folder));
  }
  for (const SwitchJournal::File& file : journal.files) {
    moveIn(file.name);
  }
}

void StagedSwitch::commit(const InstalledVersions& versions) {
  SwitchJournal journal = planSwitch(versions);
  // The staged files reach the disk before the journal names them, and the journal before
  // the first of them moves. Nothing has moved when this fails.
  try {
    durable::syncFileSystemOf(locations_.staging);
    writeJournal(locations_, journal);
  } catch (const std::exception&) {
    std::error_code error;
    stdfs::remove(locations_.journal, error);
    stdfs::remove(locations_.journal + ".tmp", error);
    discard();
    throw;
  }
  stopPointForTests("journal-written");
  try {
    moveFiles(journal);
    durable::syncFileSystemOf(locations_.engine);
    stopPointForTests("switched");
    SwitchJournal done = journal;
    done.state = SwitchJournal::State::Done;
    writeJournal(locations_, done);
  } catch (const std::exception&) {
    rollBack(locations_, journal);
    throw;
  }
  stopPointForTests("done-marked");
  journal.state = SwitchJournal::State::Done;
  finish(locations_, installedStatePath_, journal);
}

RecoveryOutcome recoverInstallation(const std::string& engineFolder,
                                    const std::string& installedStatePath) {
  const SwitchLocations locations(engineFolder);
  if (!present(locations.journal)) {
    // Stopped before the switch: the engine folder was never touched.
    const bool staged = present(locations.staging);
    removeTree(locations.staging);
    std::error_code error;
    stdfs::remove(locations.journal + ".tmp", error);
    return staged ? RecoveryOutcome::RolledBack : RecoveryOutcome::Nothing;
  }
  const std::optional<std::string> bytes = fs::readWholeFile(locations.journal);
  const std::optional<SwitchJournal> journal = bytes ? SwitchJournal::parse(*bytes) : std::nullopt;
  if (!journal) {
    throw Exception("The installation journal \"" + locations.journal + "\" cannot be read.");
  }
  switch (journal->state) {
  case SwitchJournal::State::Switching: rollBack(locations, *journal); break;
  case SwitchJournal::State::RolledBack: tidyUp(locations); break;
  case SwitchJournal::State::Done:
    finish(locations, installedStatePath, *journal);
    return RecoveryOutcome::Finished;
  }
  return RecoveryOutcome::RolledBack;
}

} // namespace vakdune::app
