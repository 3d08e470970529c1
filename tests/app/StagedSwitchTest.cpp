#include "app/install/StagedSwitch.h"

#include "RecordingView.h"
#include "app/AppTexts.h"
#include "app/install/ZipInstaller.h"
#include "app/state/PlaceTrust.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/WorkingFolder.h"
#include "support/ZipFixtures.h"
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/fs.h>
#include <map>
#include <random>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vakdune;
using namespace vakdune::app;

namespace {

namespace stdfs = std::filesystem;
using Snapshot = std::map<std::string, std::string>;
using Entries = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kFolderMark = "<folder>";
constexpr uint32_t kEntryDosTime = 0x5A216000; // the fixtures' 2025-01-01 12:00:00

constexpr const char* kJobFolder = ".vakdune";

// Every file (with its bytes) and folder below a folder; the job's own folder only when
// asked for.
Snapshot snapshot(const stdfs::path& folder, bool withJobFolder = false) {
  Snapshot files;
  for (auto it = stdfs::recursive_directory_iterator(folder);
       it != stdfs::recursive_directory_iterator(); ++it) {
    const std::string name = stdfs::relative(it->path(), folder).generic_string();
    if (!withJobFolder && name == kJobFolder) {
      it.disable_recursion_pending();
      continue;
    }
    files[name] = it->is_directory() ? kFolderMark : test::readFile(it->path());
  }
  return files;
}

void writeSet(const stdfs::path& folder, const Snapshot& set) {
  for (const auto& [name, content] : set) {
    if (content == kFolderMark) {
      stdfs::create_directories(folder / name);
    } else {
      stdfs::create_directories((folder / name).parent_path());
      test::writeFile(folder / name, content);
    }
  }
}

void makeZip(const std::string& path, const Entries& entries, uint32_t attributes = 0x20) {
  std::vector<test::FixtureEntry> fixture;
  for (const auto& [name, content] : entries) {
    test::FixtureEntry entry;
    entry.name = name;
    entry.data = content;
    entry.externalAttributes = attributes;
    fixture.push_back(std::move(entry));
  }
  test::writeZipFile(path, fixture);
}

// What the zip of these tests holds, and the engine folder before and after it.
const Entries& newEntries() {
  static const Entries entries = {{"a.dat", "new a"},
                                  {"sub/b.dat", "new b"},
                                  {"sub/c.dat", "new c"},
                                  {"newdir/d.dat", "new d"}};
  return entries;
}
const Snapshot& oldSet() {
  static const Snapshot set = {
      {"a.dat", "old a"}, {"sub", kFolderMark}, {"sub/b.dat", "old b"}, {"keep.txt", "kept"}};
  return set;
}
const Snapshot& newSet() {
  static const Snapshot set = {{"a.dat", "new a"},      {"sub", kFolderMark},
                               {"sub/b.dat", "new b"},  {"sub/c.dat", "new c"},
                               {"newdir", kFolderMark}, {"newdir/d.dat", "new d"},
                               {"keep.txt", "kept"}};
  return set;
}

class StagedSwitchTest : public ::testing::Test {
protected:
  StagedSwitchTest() {
    stdfs::create_directories(engine());
    writeSet(engine(), oldSet());
    makeZip(zip(), newEntries());
  }

  [[nodiscard]] std::string engine() const { return (root_.path() / "Engine").string(); }
  [[nodiscard]] std::string zip() const { return (root_.path() / "dat-5000.zip").string(); }
  [[nodiscard]] std::string jobFolder(const std::string& name = {}) const {
    return engine() + "/" + kJobFolder + (name.empty() ? "" : "/" + name);
  }
  [[nodiscard]] std::string state() const { return jobFolder("installed.ini"); }

  // Nothing of an installation is left in the job folder, nor beside the engine folder
  // where an earlier build kept it.
  void expectNoLeftovers() const {
    for (const char* name : {"staging", "backup", "journal", "journal.tmp"}) {
      EXPECT_FALSE(stdfs::exists(jobFolder(name))) << name;
    }
    for (const char* suffix : {".staging", ".backup", ".journal", ".journal.tmp"}) {
      EXPECT_FALSE(stdfs::exists(engine() + suffix)) << suffix;
    }
  }

  struct ChildRun {
    int exitCode = -1;
    std::string output;
  };
  [[nodiscard]] ChildRun runChild(const std::string& stopAt, const std::string& fileSizeLimit = {},
                                  bool swapping = true) const {
    const std::string output = (root_.path() / "child.txt").string();
    test::ChildProcess::Options options;
    options.args = {VAKDUNE_INSTALL_CHILD, zip(), engine()};
    if (!fileSizeLimit.empty()) {
      options.args.push_back(fileSizeLimit);
    }
    if (!stopAt.empty()) {
      options.env.emplace_back("VAKDUNE_TEST_STOP_AT", stopAt);
    }
    if (!swapping) {
      options.env.emplace_back("VAKDUNE_TEST_NO_SWAP", "1");
    }
    options.outputFile = output;
    test::ChildProcess child(options);
    ChildRun run;
    run.exitCode = child.wait(std::chrono::seconds(120)).value_or(-1);
    run.output = test::readFile(output);
    return run;
  }

  test::TempFolder root_{"staged"};
};

// The installation is killed at every step it takes, on a file system that swaps names and
// on one that cannot; the recovery at the next start leaves the engine folder holding the
// old set or the new one, never a mix, and nothing beside it.
TEST_F(StagedSwitchTest, AKillAtAnyStepLeavesTheOldOrTheNewSetAfterRecovery) {
  const struct {
    const char* stopAt;
    bool newSetExpected;
    bool withoutSwapOnly;
  } cases[] = {
      {"staged-file:1", false, false},   {"staged-file:4", false, false},
      {"journal-written", false, false}, {"backup-moved:1", false, true},
      {"file-moved:1", false, false},    {"file-moved:2", false, false},
      {"backup-moved:2", false, true},   {"file-moved:3", false, false},
      {"file-moved:4", false, false},    {"switched", false, false},
      {"done-marked", true, false},      {"installed-written", true, false},
      {"cleaned", true, false},
  };
  for (const bool swapping : {true, false}) {
    for (const auto& c : cases) {
      if (swapping && c.withoutSwapOnly) {
        continue;
      }
      SCOPED_TRACE(std::string(c.stopAt) + (swapping ? "" : " without swapping"));
      stdfs::remove_all(engine());
      writeSet(engine(), oldSet());

      const ChildRun run = runChild(c.stopAt, {}, swapping);
      ASSERT_EQ(run.exitCode, 128 + SIGKILL) << run.output;
      EXPECT_TRUE(stdfs::exists(zip()));

      const RecoveryOutcome recovered = recoverInstallation(engine());
      EXPECT_EQ(snapshot(engine()), c.newSetExpected ? newSet() : oldSet());
      expectNoLeftovers();
      EXPECT_EQ(recovered == RecoveryOutcome::RolledBack, !c.newSetExpected);
      EXPECT_EQ(stdfs::exists(state()), c.newSetExpected);
      // A second start finds nothing to do.
      EXPECT_EQ(recoverInstallation(engine()), RecoveryOutcome::Nothing);
    }
  }
}

// Kills at points picked at random in a zip of many files, staged and switched.
TEST_F(StagedSwitchTest, KillsAtRandomPointsOfALargeSetAreSettledToo) {
  Entries many;
  Snapshot manyOld;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "f" + std::to_string(i / 50) + "/" + std::to_string(i) + ".dat";
    many.emplace_back(name, test::patternBytes(2000 + i, i));
    if (i % 2 == 0) {
      manyOld[name] = "old";
      manyOld["f" + std::to_string(i / 50)] = kFolderMark;
    }
  }
  makeZip(zip(), many);
  Snapshot manyNew = manyOld;
  for (const auto& [name, content] : many) {
    manyNew[name] = content;
    manyNew[name.substr(0, name.find('/'))] = kFolderMark;
  }
  std::mt19937 random(20261215);
  for (int round = 0; round < 8; ++round) {
    const bool duringStaging = round % 2 == 0;
    const bool swapping = round < 4;
    const std::string stopAt = std::string(duringStaging ? "staged-file:" : "file-moved:") +
                               std::to_string(std::uniform_int_distribution<int>(1, 300)(random));
    SCOPED_TRACE(stopAt + (swapping ? "" : " without swapping"));
    stdfs::remove_all(engine());
    writeSet(engine(), manyOld);
    ASSERT_EQ(runChild(stopAt, {}, swapping).exitCode, 128 + SIGKILL);
    EXPECT_EQ(recoverInstallation(engine()), RecoveryOutcome::RolledBack);
    EXPECT_EQ(snapshot(engine()), manyOld);
    expectNoLeftovers();
  }
  stdfs::remove_all(engine());
  writeSet(engine(), manyOld);
  ASSERT_EQ(runChild({}).exitCode, 0);
  EXPECT_EQ(snapshot(engine()), manyNew);
}

// The engine folder's own permissions and the times and attributes the extraction set
// survive the switch; the versions are recorded.
TEST_F(StagedSwitchTest, ACompleteInstallationSwitchesKeepingPermissionsAndTimes) {
  ::chmod(engine().c_str(), 0750);
  makeZip(zip(), newEntries(), 0x21); // read-only entries

  const ChildRun run = runChild({});

  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(snapshot(engine()), newSet());
  expectNoLeftovers();
  struct stat st {};
  ASSERT_EQ(::stat(engine().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750U);
  EXPECT_EQ(static_cast<uint32_t>(fs::lastWriteDosTime(engine() + "/newdir/d.dat")), kEntryDosTime);
  EXPECT_TRUE(fs::isReadOnly(engine() + "/a.dat"));
  EXPECT_EQ(test::readFile(state()), "[Installed]\nDATVersion=5000\nEngineVersion=4400\n");
  EXPECT_NE(run.output.find(std::string("box: ") + std::string(texts::kUpgradeSucceeded)),
            std::string::npos)
      << run.output;
}

// A full disk while the new set is staged: nothing changes, the zip stays, the error shows.
TEST_F(StagedSwitchTest, AFullDiskLeavesTheEngineFolderAsItWas) {
  makeZip(zip(), {{"a.dat", test::patternBytes(300000)}, {"b.dat", "b"}});

  const ChildRun run = runChild({}, "100000");

  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_EQ(snapshot(engine()), oldSet());
  EXPECT_TRUE(stdfs::exists(zip()));
  expectNoLeftovers();
  EXPECT_NE(run.output.find("status: " + std::string(texts::kUpdateIncomplete)), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("box: "), std::string::npos) << run.output;
}

// A file that cannot be moved (immutable for root; in a read-only folder for others).
class UnreplaceableFile {
public:
  explicit UnreplaceableFile(std::string path) : path_(std::move(path)) {
    if (::geteuid() != 0) {
      folder_ = stdfs::path(path_).parent_path().string();
      made_ = ::chmod(folder_.c_str(), 0555) == 0;
      return;
    }
    made_ = setImmutable(true);
  }
  UnreplaceableFile(const UnreplaceableFile&) = delete;
  UnreplaceableFile& operator=(const UnreplaceableFile&) = delete;
  ~UnreplaceableFile() {
    if (!folder_.empty()) {
      ::chmod(folder_.c_str(), 0755);
    } else if (made_) {
      (void)setImmutable(false); // nothing more to do when it fails
    }
  }
  [[nodiscard]] bool made() const noexcept { return made_; }

private:
  [[nodiscard]] bool setImmutable(bool on) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }

  std::string path_;
  std::string folder_;
  bool made_ = false;
};

TEST_F(StagedSwitchTest, AFileThatCannotBeReplacedRollsTheSwitchBack) {
  const UnreplaceableFile locked(engine() + "/sub/b.dat");
  if (!locked.made()) {
    GTEST_SKIP() << "this file system cannot make a file unreplaceable";
  }
  test::WorkingFolder inRoot(root_.path());
  RecordingView view;
  ScriptedDialogs dialogs;
  ZipInstaller installer(view, dialogs, engine());
  UpdateInfo info;
  info.ZipName = "dat-5000.zip";

  EXPECT_EQ(installer.install("dat-5000.zip", info).outcome, Outcome::InstallationFailed);

  EXPECT_EQ(snapshot(engine()), oldSet());
  expectNoLeftovers();
  EXPECT_TRUE(stdfs::exists(zip()));
  EXPECT_FALSE(stdfs::exists(state()));
  EXPECT_EQ(view.statusPanel, texts::kUpdateIncomplete);
  ASSERT_EQ(dialogs.shown().size(), 2U);
  EXPECT_NE(dialogs.shown()[0].message.text.find("sub/b.dat"), std::string::npos)
      << dialogs.shown()[0].message.text;
  EXPECT_EQ(dialogs.shown()[1].message.text, texts::kUpdateIncomplete);
}

TEST_F(StagedSwitchTest, AJournalThatCannotBeReadIsReportedAndKept) {
  stdfs::create_directories(jobFolder());
  test::writeFile(jobFolder("journal"), "vakdune-install-journal 1\nstate switching\n");
  try {
    (void)recoverInstallation(engine());
    ADD_FAILURE() << "an unreadable journal was settled";
  } catch (const Exception& error) {
    EXPECT_NE(error.message().find("cannot be read"), std::string::npos) << error.message();
  }
  EXPECT_TRUE(stdfs::exists(jobFolder("journal")));
  EXPECT_EQ(snapshot(engine()), oldSet());
}

// A zip entry whose name the engine folder holds as another kind of entry never swaps
// places with it (the tidying would then delete the folder swapped out, with its files),
// nor does an entry go into the job's own folder: the switch refuses before anything
// moves, says which name, and nothing changes.
TEST_F(StagedSwitchTest, AFileNeverTakesThePlaceOfAFolderNorTheReverse) {
  const Snapshot fileNamedSub = {{"a.dat", "old a"}, {"sub", "a file"}, {"keep.txt", "kept"}};
  const struct {
    const char* name;
    const Snapshot& before;
    Entries zip;
    const char* error;
  } cases[] = {
      {"a file over a folder",
       oldSet(),
       {{"a.dat", "new a"}, {"sub", "a file now"}},
       "The update has a file \"sub\" where the engine folder holds a folder; nothing was "
       "installed."},
      {"a folder over a file", fileNamedSub, newEntries(),
       "The update has a folder \"sub\" where the engine folder holds a file; nothing was "
       "installed."},
      {"the job's folder",
       oldSet(),
       {{"a.dat", "new a"}, {".vakdune/installed.ini", "x"}},
       "The update has an entry \".vakdune\", a name the program keeps for its own files; "
       "nothing was installed."},
      {"the job's folder in other letters",
       oldSet(),
       {{".VakDune/journal", "x"}},
       "The update has an entry \".VakDune\", a name the program keeps for its own files; "
       "nothing was installed."},
  };
  test::WorkingFolder inRoot(root_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(engine());
    writeSet(engine(), c.before);
    makeZip(zip(), c.zip);
    RecordingView view;
    ScriptedDialogs dialogs;
    ZipInstaller installer(view, dialogs, engine());
    UpdateInfo info;
    info.ZipName = "dat-5000.zip";

    EXPECT_EQ(installer.install("dat-5000.zip", info).outcome, Outcome::InstallationFailed);

    EXPECT_EQ(snapshot(engine()), c.before);
    expectNoLeftovers();
    EXPECT_TRUE(stdfs::exists(zip()));
    EXPECT_FALSE(stdfs::exists(state()));
    ASSERT_EQ(dialogs.shown().size(), 2U);
    EXPECT_EQ(dialogs.shown()[0].message.text, c.error);
    EXPECT_EQ(dialogs.shown()[1].message.text, texts::kUpdateIncomplete);
  }
}

// The journal of a switch cut short after a.dat moved in: the old a.dat waits in
// `oldFileFolder` (the staging folder where names were swapped, the backup where not).
void leaveInterruptedSwitch(const std::string& engine, const std::string& oldFileFolder,
                            const std::string& journal, const std::string& state = "switching") {
  stdfs::create_directories(oldFileFolder);
  test::writeFile(oldFileFolder + "/a.dat", "old a");
  struct stat st {};
  ASSERT_EQ(::lstat((engine + "/a.dat").c_str(), &st), 0);
  test::writeFile(journal, "vakdune-install-journal 2\nstate " + state +
                               "\ndat 5000\nengine 4400\nfile " + std::to_string(st.st_ino) +
                               " a.dat\nend\n");
}

// What an earlier build left beside the engine folder — its journal, staging folder and
// backup — is settled once: a switch cut short is rolled back, a finished one completed
// (the versions go to the job folder).
TEST_F(StagedSwitchTest, AnInstallationAnEarlierBuildLeftBesideTheEngineFolderIsSettled) {
  const struct {
    const char* state;
    const char* oldFileFolder;
    RecoveryOutcome outcome;
  } cases[] = {
      {"switching", ".staging", RecoveryOutcome::RolledBack},
      {"switching", ".backup", RecoveryOutcome::RolledBack},
      {"done", ".staging", RecoveryOutcome::Finished},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + c.oldFileFolder);
    stdfs::remove_all(engine());
    writeSet(engine(), {{"a.dat", "new a"}, {"keep.txt", "kept"}});
    leaveInterruptedSwitch(engine(), engine() + c.oldFileFolder, engine() + ".journal", c.state);

    EXPECT_EQ(recoverInstallation(engine()), c.outcome);

    const bool finished = c.outcome == RecoveryOutcome::Finished;
    EXPECT_EQ(snapshot(engine()),
              (Snapshot{{"a.dat", finished ? "new a" : "old a"}, {"keep.txt", "kept"}}));
    expectNoLeftovers();
    EXPECT_EQ(stdfs::exists(state()), finished);
    EXPECT_EQ(recoverInstallation(engine()), RecoveryOutcome::Nothing);
  }
}

// Gives a path (and what is below it) to a user number no account needs to have.
void giveToAnotherUser(const std::string& path) {
  constexpr uid_t kAnotherUser = 4242;
  ASSERT_EQ(::lchown(path.c_str(), kAnotherUser, kAnotherUser), 0) << path;
  if (stdfs::is_directory(stdfs::symlink_status(path))) {
    for (const auto& entry : stdfs::recursive_directory_iterator(path)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kAnotherUser, kAnotherUser), 0);
    }
  }
}

// What someone else could have planted for the recovery to act on — a journal that names
// an engine file and a staged replacement, a backup that leads out of the engine folder —
// is refused before anything moves: the error names the place and its owner, and neither
// the engine folder nor what was planted changes.
TEST_F(StagedSwitchTest, ARecoveryRefusesWhatSomeoneElseCouldHavePlanted) {
  const std::string root = stdfs::canonical(root_.path()).string();
  const std::string engineFolder = root + "/Engine";
  const std::string job = engineFolder + "/" + kJobFolder;
  const std::string outside = root + "/outside";
  // An unchecked recovery of this would swap the planted a.dat into the engine folder.
  const auto plantSwap = [&](const std::string& staging, const std::string& journal) {
    leaveInterruptedSwitch(engineFolder, staging, journal);
    test::writeFile(staging + "/a.dat", "planted");
  };
  // And of this, take the file out of a folder the job must not take files from.
  const auto plantBackupLink = [&](const std::string& backup, const std::string& journal) {
    stdfs::create_directories(outside);
    test::writeFile(outside + "/a.dat", "taken from elsewhere");
    stdfs::create_directory_symlink(outside, backup);
    test::writeFile(journal, "vakdune-install-journal 2\nstate switching\ndat 1\nengine 1\n"
                             "file 1 a.dat\nend\n");
  };
  const std::string anotherUser = "uid 4242";
  const std::string us = "root (uid 0)";
  const struct {
    const char* name;
    bool needsRoot;
    std::function<void()> plant;
    std::string refusedPath;
    std::string owner;
  } cases[] = {
      {"a journal in the job folder that another user owns", true,
       [&] {
         plantSwap(job + "/staging", job + "/journal");
         giveToAnotherUser(job + "/journal");
       },
       job + "/journal", anotherUser},
      {"a staging folder beside the engine folder that another user owns", true,
       [&] {
         plantSwap(engineFolder + ".staging", engineFolder + ".journal");
         giveToAnotherUser(engineFolder + ".staging");
       },
       engineFolder + ".staging", anotherUser},
      {"a journal in the job folder that others may write", false,
       [&] {
         plantSwap(job + "/staging", job + "/journal");
         stdfs::permissions(job + "/journal", stdfs::perms::all);
       },
       job + "/journal", us},
      {"a backup in the job folder that is a link", false,
       [&] { plantBackupLink(job + "/backup", job + "/journal"); }, job + "/backup", us},
      {"a backup beside the engine folder that is a link", false,
       [&] { plantBackupLink(engineFolder + ".backup", engineFolder + ".journal"); },
       engineFolder + ".backup", us},
      {"a job folder that is a link", false,
       [&] {
         stdfs::create_directories(outside);
         plantSwap(outside + "/staging", outside + "/journal");
         stdfs::remove(job);
         stdfs::create_directory_symlink(outside, job);
       },
       job, us},
      {"an engine folder in a folder that others may write", false,
       [&] {
         plantSwap(job + "/staging", job + "/journal");
         stdfs::permissions(root, stdfs::perms::all);
       },
       root, us},
  };
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) {
      skipped += std::string(skipped.empty() ? "" : "; ") + c.name;
      continue;
    }
    stdfs::remove_all(engineFolder);
    stdfs::remove_all(outside);
    for (const char* suffix : {".staging", ".backup", ".journal"}) {
      stdfs::remove_all(engineFolder + suffix);
    }
    writeSet(engineFolder, oldSet());
    stdfs::create_directories(job);
    c.plant();
    const Snapshot before = snapshot(engineFolder, true);
    const Snapshot planted = snapshot(root, true);

    try {
      (void)recoverInstallation(engineFolder);
      ADD_FAILURE() << "what was planted was used";
    } catch (const UntrustedPlace& error) {
      EXPECT_NE(error.message().find("\"" + c.refusedPath + "\""), std::string::npos)
          << error.message();
      EXPECT_NE(error.message().find(c.owner), std::string::npos) << error.message();
    }

    ::chmod(root.c_str(), 0700);
    EXPECT_EQ(snapshot(engineFolder, true), before);
    EXPECT_EQ(snapshot(root, true), planted);
  }
  if (!skipped.empty()) {
    GTEST_SKIP() << "giving files to another user needs root; not run: " << skipped;
  }
}

} // namespace
