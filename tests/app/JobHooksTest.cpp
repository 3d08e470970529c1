#include "app/hooks/JobHooks.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace vakdune;
using namespace vakdune::app;
using namespace vakdune::test;

namespace {

namespace stdfs = std::filesystem;

// A shell script as the hook's program (the hook itself runs without a shell).
std::string writeScript(const TempFolder& folder, const std::string& name,
                        const std::string& body) {
  const std::string path = folder.write(name, "#!/bin/sh\n" + body);
  stdfs::permissions(path, stdfs::perms::owner_all);
  return path;
}

// Whether the process is gone: missing, or a zombie nobody has reaped yet.
bool processEnded(const std::string& pidText) {
  std::ifstream stat("/proc/" + pidText + "/stat");
  std::string pid;
  std::string name;
  std::string state;
  return !(stat >> pid >> name >> state) || state == "Z";
}

template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 600; ++i) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The hook an outcome calls for runs with its words as they were split and the run's
// values in its environment; the others do not run.
TEST(JobHooks, TheOutcomeChoosesTheHookAndItsEnvironment) {
  const TempFolder folder("hooks");
  const std::string record =
      writeScript(folder, "record.sh",
                  "printf '%s|' \"$@\" \"$VAKDUNE_OUTCOME\" \"$VAKDUNE_DAT_VERSION\" "
                  "\"$VAKDUNE_ENGINE_VERSION\" \"$VAKDUNE_ENGINE_FOLDER\" >\"$0.out\"\n");
  Settings settings;
  settings.engineFolder = "/srv/engine";
  settings.onUpdateExecute = {record, "update", "two words"};
  settings.onErrorExecute = {record, "error"};
  const JobHooks hooks(settings);
  const InstalledVersions installed{"5000", "4400"};

  const struct {
    Outcome outcome;
    const char* recorded; // empty: no hook ran
  } cases[] = {
      {Outcome::Installed, "update|two words|installed|5000|4400|/srv/engine|"},
      {Outcome::AlreadyCurrent, ""},
      {Outcome::UpdateAvailable, ""},
      {Outcome::DescriptorUnreachable, "error|descriptor-unreachable|5000|4400|/srv/engine|"},
      {Outcome::DownloadIncomplete, "error|download-incomplete|5000|4400|/srv/engine|"},
      {Outcome::InstallationFailed, "error|installation-failed|5000|4400|/srv/engine|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(outcomeName(c.outcome)));
    stdfs::remove(record + ".out");
    EXPECT_EQ(hooks.afterRun(c.outcome, installed), std::nullopt);
    EXPECT_EQ(stdfs::exists(record + ".out") ? readFile(record + ".out") : "", c.recorded);
  }
  // Nothing recorded as installed: the versions are empty, not left out.
  EXPECT_EQ(hooks.afterRun(Outcome::InstallationFailed, std::nullopt), std::nullopt);
  EXPECT_EQ(readFile(record + ".out"), "error|installation-failed|||/srv/engine|");
  // No hook set: nothing runs.
  EXPECT_EQ(JobHooks(Settings{}).afterRun(Outcome::Installed, installed), std::nullopt);
}

// A hook that fails, cannot be started or hangs is reported in one line; one that hangs
// is ended with the children it started.
TEST(JobHooks, AFailingHookIsReportedAndAHangingOneEnded) {
  const TempFolder folder("hooks-fail");
  Settings settings;
  const struct {
    std::vector<std::string> words;
    std::string report;
  } cases[] = {
      {{writeScript(folder, "fails.sh", "exit 3\n")},
       "OnUpdateExecute failed: \"" + folder.file("fails.sh") + "\" exited with status 3."},
      {{writeScript(folder, "killed.sh", "kill -KILL $$\n")},
       "OnUpdateExecute failed: \"" + folder.file("killed.sh") + "\" was ended by signal 9."},
      {{folder.file("missing")},
       "OnUpdateExecute failed: \"" + folder.file("missing") +
           "\" could not be started: No such file or directory."},
      {{"vakdune-no-such-program"},
       "OnUpdateExecute failed: \"vakdune-no-such-program\" could not be started: No such file "
       "or directory."},
  };
  for (const auto& c : cases) {
    settings.onUpdateExecute = c.words;
    EXPECT_EQ(JobHooks(settings).afterRun(Outcome::Installed, std::nullopt), c.report);
  }

  // Hangs, with a child of its own that ignores SIGTERM.
  settings.onUpdateExecute = {
      writeScript(folder, "hangs.sh",
                  "(trap '' TERM; exec sleep 600) &\n"
                  "echo $! >\"$0.child\"\necho $$ >\"$0.pid\"\nexec sleep 600\n")};
  EXPECT_EQ(JobHooks(settings, std::chrono::seconds(1)).afterRun(Outcome::Installed, std::nullopt),
            "OnUpdateExecute failed: \"" + folder.file("hangs.sh") +
                "\" was still running after 1 seconds and was ended.");
  const std::string child = readFile(folder.file("hangs.sh.child"));
  const std::string leader = readFile(folder.file("hangs.sh.pid"));
  EXPECT_TRUE(eventually([&] { return processEnded(child.substr(0, child.size() - 1)); }));
  EXPECT_TRUE(processEnded(leader.substr(0, leader.size() - 1)));
}

} // namespace
