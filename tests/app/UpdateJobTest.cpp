#include "app/job/UpdateJob.h"

#include "RecordingExtractionView.h"
#include "RecordingView.h"
#include "app/AppTexts.h"
#include "platform/JobLock.h"
#include "support/FtpServer.h"
#include "support/Ports.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"
#include "support/WorkingFolder.h"
#include "support/ZipFixtures.h"
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace vakdune;
using namespace vakdune::app;
using vakdune::test::FtpServer;
using vakdune::test::TempFolder;

namespace {

constexpr const char* kFolder = "pub/antivirus/datfiles/4.x/";
constexpr const char* kDescriptor =
    "[zip]\r\nfilename=dat-5000.zip\r\nfilepath=/pub/antivirus/datfiles/4.x/\r\n"
    "[SuperDat-IA32]\r\nfilename=sdat5000.exe\r\nDATVersion=5000\r\nEngineVersion=4400\r\n";

// Three whole blocks of 32,768 bytes and a shorter last one.
const std::string& definitions() {
  static const std::string bytes = test::patternBytes(100000);
  return bytes;
}

// A vendor's FTP server with a descriptor, a definition zip and a package; an update job
// working in a folder of its own, with its engine folder, state and lock there too.
class JobFixture {
public:
  JobFixture() {
    std::filesystem::create_directories(vendor.path() / kFolder);
    vendor.write(std::string(kFolder) + "update.ini", kDescriptor);
    test::FixtureEntry entry;
    entry.name = "avvscan.dat";
    entry.data = definitions();
    vendor.write(std::string(kFolder) + "dat-5000.zip", test::buildZip({entry}));
    vendor.write(std::string(kFolder) + "sdat5000.exe", "MZ package");
    settings.updateServerHost = server.authority();
    settings.connectTimeoutSeconds = 10;
    settings.readTimeoutSeconds = 10;
    settings.engineFolder = work.file("engine");
    settings.trustedPublishers = {"Vendor"};
    options.earlierInstalledStatePath = work.file("state/Vakdune/installed.ini");
    // A clock that stands still: every block after the first comes within the refresh
    // interval, as on a fast link.
    options.clock = [now = SteadyClock::now()] { return now; };
    options.packageChecks.verify = [this](const std::string&, const std::vector<std::string>&) {
      return PackageVerdict{packageTrusted, "Vendor", "the file was changed"};
    };
    options.packageChecks.start = [this](const std::string& path) { started.push_back(path); };
  }

  UpdateJob& job() {
    if (!job_) {
      job_ = std::make_unique<UpdateJob>(UpdateJob::Views{view, extraction, dialogs}, settings,
                                         options);
    }
    return *job_;
  }
  // The lock every job on the engine folder takes.
  [[nodiscard]] std::string lockPath() const { return work.file("engine/.vakdune/update.lock"); }
  // Whether the engine folder holds anything but the job's own folder.
  [[nodiscard]] bool engineHoldsFiles() const {
    std::error_code missing;
    return std::ranges::any_of(
        std::filesystem::directory_iterator(work.file("engine"), missing),
        [](const auto& entry) { return entry.path().filename() != ".vakdune"; });
  }
  [[nodiscard]] static UpdateInfo vendorInfo() {
    return ReadUpdateInfo(IniFile::parse(kDescriptor));
  }

  TempFolder vendor{"vendor"};
  FtpServer server{vendor.path().string()};
  TempFolder work{"job"};
  test::WorkingFolder inWork{work.path()};
  RecordingView view;
  RecordingExtractionView extraction;
  ScriptedDialogs dialogs;
  Settings settings;
  JobOptions options;
  bool packageTrusted = true;
  std::vector<std::string> started;

private:
  std::unique_ptr<UpdateJob> job_;
};

RunRequest update(Choice choice = Choice::Zip, RunRequest::Mode mode = RunRequest::Mode::Update) {
  RunRequest request;
  request.choice = choice;
  request.mode = mode;
  return request;
}

// Every way a job can end, each reached against a real FTP server; the outcome, not a
// text the job showed, says which.
TEST(UpdateJob, EndsWithTheOutcomeOfWhatHappened) {
  const struct {
    const char* name;
    std::function<void(JobFixture&)> arrange;
    std::function<JobResult(JobFixture&)> act;
    Outcome outcome;
  } cases[] = {
      {"installed", [](JobFixture&) {}, [](JobFixture& f) { return f.job().run(update()); },
       Outcome::Installed},
      {"already current", [](JobFixture& f) { (void)f.job().run(update()); },
       [](JobFixture& f) { return f.job().run(update()); }, Outcome::AlreadyCurrent},
      {"update available", [](JobFixture&) {},
       [](JobFixture& f) { return f.job().run(update(Choice::Zip, RunRequest::Mode::CheckOnly)); },
       Outcome::UpdateAvailable},
      {"no server",
       [](JobFixture& f) {
         f.settings.updateServerHost = "127.0.0.1:" + std::to_string(test::freeLoopbackPort());
       },
       [](JobFixture& f) { return f.job().run(update()); }, Outcome::DescriptorUnreachable},
      {"descriptor missing",
       [](JobFixture& f) {
         std::filesystem::remove(f.vendor.file(std::string(kFolder) + "update.ini"));
       },
       [](JobFixture& f) { return f.job().run(update()); }, Outcome::DescriptorUnreachable},
      {"descriptor refused",
       [](JobFixture& f) {
         f.vendor.write(std::string(kFolder) + "update.ini",
                        "[zip]\r\nfilename=dat-5000.zip\r\nfilepath=@127.0.0.1:1/\r\n");
       },
       [](JobFixture& f) { return f.job().run(update()); }, Outcome::DescriptorUnusable},
      {"download incomplete",
       [](JobFixture& f) {
         std::filesystem::remove(f.vendor.file(std::string(kFolder) + "dat-5000.zip"));
       },
       [](JobFixture& f) { return f.job().run(update()); }, Outcome::DownloadIncomplete},
      {"installation failed",
       [](JobFixture& f) {
         f.vendor.write(std::string(kFolder) + "dat-5000.zip", "no zip at all");
       },
       [](JobFixture& f) { return f.job().run(update()); }, Outcome::InstallationFailed},
      {"package refused", [](JobFixture& f) { f.packageTrusted = false; },
       [](JobFixture& f) { return f.job().run(update(Choice::Package)); }, Outcome::PackageRefused},
      {"package's publisher not trusted",
       [](JobFixture& f) { f.settings.trustedPublishers.clear(); },
       [](JobFixture& f) { return f.job().run(update(Choice::Package)); },
       Outcome::PackageNotTrusted},
      {"interrupted", [](JobFixture& f) { f.view.onEvents = [&f] { f.job().requestAbort(); }; },
       [](JobFixture& f) { return f.job().run(update()); }, Outcome::Interrupted},
      {"another job running", [](JobFixture&) {},
       [](JobFixture& f) {
         JobLock other(f.lockPath());
         EXPECT_TRUE(other.acquire(JobLock::Wait::No));
         RunRequest request = update();
         request.waitForAnotherJob = false;
         return f.job().run(request);
       },
       Outcome::AnotherJobRunning},
      {"no engine folder set", [](JobFixture& f) { f.settings.engineFolder.clear(); },
       [](JobFixture& f) { return f.job().run(update()); }, Outcome::InstallationFailed},
      {"cancelled at the resume question",
       [](JobFixture& f) {
         f.work.write("dat-5000.zip", "part");
         f.dialogs.answer(DialogButton::Cancel);
       },
       [](JobFixture& f) { return f.job().download(Choice::Zip, JobFixture::vendorInfo()); },
       Outcome::Cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobFixture f;
    c.arrange(f);
    const JobResult result = c.act(f);
    EXPECT_EQ(result.outcome, c.outcome) << result.reason;
    const bool installed =
        c.outcome == Outcome::Installed || (c.outcome == Outcome::AlreadyCurrent);
    EXPECT_EQ(std::filesystem::exists(f.work.file("engine/avvscan.dat")), installed);
    // "下载(&D)" is given back on every path.
    EXPECT_TRUE(f.view.downloadEnabled.empty() || f.view.downloadEnabled.back());
  }
}

TEST(UpdateJob, ResultsSayWhatTheUserNeedsToKnow) {
  JobFixture missing;
  std::filesystem::remove(missing.vendor.file(std::string(kFolder) + "update.ini"));
  const JobResult noDescriptor = missing.job().run(update());
  EXPECT_TRUE(noDescriptor.reason.starts_with("cannot read the update descriptor at ftp://" +
                                              missing.server.authority() +
                                              "/pub/antivirus/datfiles/4.x/update.ini: "))
      << noDescriptor.reason;

  JobFixture f;
  const JobResult installed = f.job().run(update());
  EXPECT_EQ(installed.reason, "更新完成！病毒库版本：5000杀毒引擎版本：4400");
  EXPECT_EQ(f.job().run(update()).reason, "already current");
  EXPECT_EQ(f.job().run(update(Choice::Zip, RunRequest::Mode::CheckOnly)).reason,
            "already current");
}

// The exit status of an unattended run follows from the outcome alone.
TEST(UpdateJob, ExitStatusFollowsTheOutcome) {
  const struct {
    Outcome outcome;
    int status;
  } cases[] = {
      {Outcome::Installed, 0},          {Outcome::AlreadyCurrent, 0},
      {Outcome::UpdateAvailable, 3},    {Outcome::DescriptorUnreachable, 4},
      {Outcome::DescriptorUnusable, 1}, {Outcome::DownloadIncomplete, 4},
      {Outcome::InstallationFailed, 1}, {Outcome::PackageRefused, 1},
      {Outcome::PackageNotTrusted, 1},  {Outcome::Interrupted, 1},
      {Outcome::AnotherJobRunning, 1},  {Outcome::Cancelled, 1},
      {Outcome::TimeLimitReached, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exitStatusOf(c.outcome), c.status) << static_cast<int>(c.outcome);
  }
}

// The user clicks Abort once the window has shown the first block, while the remaining
// blocks, the last among them, arrive; the window handles no events after that click
// before the server has sent the last bytes and closed the data connection. The click
// is dispatched only after the transfer: the download is complete and installed.
TEST(UpdateJob, AnAbortClickDuringTheLastBlockLeavesTheDownloadCompleteAndInstalled) {
  JobFixture f;
  int eventRounds = 0;
  bool clickWaiting = false;
  f.view.onEvents = [&] {
    ++eventRounds;
    if (clickWaiting) {
      f.job().requestAbort();
      clickWaiting = false;
    } else if (eventRounds == 1) {
      clickWaiting = true; // clicked just after the window handled the first block
    }
  };

  const JobResult result = f.job().download(Choice::Zip, JobFixture::vendorInfo());

  EXPECT_EQ(result.outcome, Outcome::Installed);
  EXPECT_TRUE(clickWaiting) << "the click is still in the queue";
  EXPECT_EQ(eventRounds, 1);
  EXPECT_FALSE(f.job().transferState().AbortRequested);
  EXPECT_EQ(test::readFile(f.work.file("engine/avvscan.dat")), definitions());
  EXPECT_FALSE(std::filesystem::exists(f.work.file("dat-5000.zip")));
  EXPECT_EQ(f.view.statusPanel, "更新完成！病毒库版本：5000杀毒引擎版本：4400");
  ASSERT_EQ(f.dialogs.shown().size(), 1U);
  EXPECT_EQ(f.dialogs.shown()[0].message.text, "病毒库升级成功.请查看杀毒软件病毒库信息!");
  // The finished download shows the whole file until the installation's texts come.
  EXPECT_EQ(f.view.label, "下载进度:97K字节,总共:97K字节,约100%");
  EXPECT_EQ(f.view.progressPosition, f.view.progressMaximum);
  // "下载(&D)" was refused for the transfer and its installation, and given back.
  EXPECT_EQ(f.view.downloadEnabled, (std::vector<bool>{false, true}));
}

// The same click made while the window still handles events stops the transfer at the
// next block, and nothing is installed.
TEST(UpdateJob, AnAbortClickBeforeTheLastBlockIsHandledStopsTheTransfer) {
  JobFixture f;
  f.view.onEvents = [&] { f.job().requestAbort(); };

  const JobResult result = f.job().download(Choice::Zip, JobFixture::vendorInfo());

  EXPECT_EQ(result.outcome, Outcome::Interrupted);
  EXPECT_TRUE(f.job().transferState().AbortRequested);
  EXPECT_LT(f.work.read("dat-5000.zip").size(), 100000U);
  EXPECT_FALSE(f.engineHoldsFiles());
  EXPECT_TRUE(f.dialogs.shown().empty());
}

// Abort while the server holds back the rest of the zip: the wait ends at once, not at
// the read time limit, and the job ends as interrupted with the part and its resume
// record kept for the next download.
TEST(UpdateJob, AnAbortDuringAStalledReadEndsTheWaitAtOnce) {
  JobFixture f;
  TempFolder scripts("stalled-http");
  test::ScriptedHttpServer server(
      scripts,
      "[" + test::httpFileSteps(kDescriptor) +
          R"(, [["request"], ["send", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"],)"
          R"( ["pattern", 40000], ["sleep", 30]]])");
  f.settings.updateServerScheme = UpdateServerScheme::Http;
  f.settings.updateServerHost = "127.0.0.1:" + std::to_string(server.port());
  // Once the zip's first block is in its file and shown (the progress bar alone does not
  // tell: before the zip's transfer begins it still shows the descriptor's).
  f.view.onWait = [&f] {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(f.work.file("dat-5000.zip"), error);
    if (!error && size > 0 && f.view.progressPosition > 0) {
      f.job().requestAbort();
    }
  };

  const JobResult result = f.job().run(update());

  EXPECT_EQ(result.outcome, Outcome::Interrupted) << result.reason;
  const std::string part = f.work.read("dat-5000.zip");
  EXPECT_GT(part.size(), 0U);
  EXPECT_EQ(part, test::patternBytes(part.size()));
  EXPECT_TRUE(std::filesystem::exists(f.work.file("dat-5000.zip.resume")));
  EXPECT_FALSE(f.engineHoldsFiles());
  EXPECT_TRUE(f.dialogs.shown().empty());
}

// A zip and a package lie in the working folder; each download installs only what it
// fetched, so a partial zip an aborted download left is not extracted after a package.
TEST(UpdateJob, OnlyTheFileJustFetchedIsInstalled) {
  JobFixture f;
  f.work.write("dat-5000.zip", "PK\x03\x04 the first bytes of an aborted download");
  f.dialogs.answer(DialogButton::Yes);

  const JobResult result = f.job().download(Choice::Package, JobFixture::vendorInfo());

  EXPECT_EQ(result.outcome, Outcome::Installed);
  EXPECT_EQ(f.started.size(), 1U);
  EXPECT_FALSE(std::filesystem::exists(f.work.file("sdat5000.exe")));
  EXPECT_EQ(f.work.read("dat-5000.zip"), "PK\x03\x04 the first bytes of an aborted download");
  EXPECT_FALSE(f.engineHoldsFiles());
  EXPECT_EQ(f.extraction.shownCount, 0);
}

// An installation a crash interrupted is settled first, under the lock; while another
// job holds the lock it is left to that job.
TEST(UpdateJob, SettlesAnInterruptedInstallationOnlyUnderTheLock) {
  JobFixture f;
  const std::string staging = f.work.file("engine/.vakdune/staging");
  std::filesystem::create_directories(staging);
  {
    JobLock other(f.lockPath());
    ASSERT_TRUE(other.acquire(JobLock::Wait::No));
    EXPECT_FALSE(f.job().settleInterruptedInstallation());
    EXPECT_TRUE(std::filesystem::exists(staging));
  }
  EXPECT_FALSE(f.job().settleInterruptedInstallation());
  EXPECT_FALSE(std::filesystem::exists(staging));
}

// Settings that name no engine folder install nothing anywhere: every step that could
// install says so in an error box instead.
TEST(UpdateJob, WithoutAnEngineFolderNothingIsInstalled) {
  JobFixture f;
  f.settings.engineFolder.clear();

  const std::optional<JobResult> settled = f.job().settleInterruptedInstallation();
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->outcome, Outcome::InstallationFailed);
  EXPECT_EQ(f.job().download(Choice::Zip, JobFixture::vendorInfo()).outcome,
            Outcome::InstallationFailed);

  ASSERT_EQ(f.dialogs.shown().size(), 2U);
  for (const auto& shown : f.dialogs.shown()) {
    EXPECT_EQ(shown.message.text, "设置有误：病毒库文件夹（EngineFolder）为空。");
    EXPECT_EQ(shown.message.icon, DialogIcon::Error);
  }
  EXPECT_FALSE(std::filesystem::exists(f.work.file("dat-5000.zip")));
  EXPECT_FALSE(f.job().anotherJobRunning());
}

// The versions an earlier build recorded per user are taken over by the first job: it
// finds them current and fetches nothing but the descriptor.
TEST(UpdateJob, TakesOverTheVersionsAnEarlierBuildRecorded) {
  JobFixture f;
  std::filesystem::create_directories(f.work.path() / "state/Vakdune");
  f.work.write("state/Vakdune/installed.ini", "[Installed]\nDATVersion=5000\nEngineVersion=4400\n");

  EXPECT_EQ(f.job().run(update()).outcome, Outcome::AlreadyCurrent);

  EXPECT_FALSE(std::filesystem::exists(f.work.file("state/Vakdune/installed.ini")));
  EXPECT_EQ(f.work.read("engine/.vakdune/installed.ini"),
            "[Installed]\nDATVersion=5000\nEngineVersion=4400\n");
  EXPECT_FALSE(std::filesystem::exists(f.work.file("dat-5000.zip")));
}

} // namespace
