#include "RecordingExtractionView.h"
#include "RecordingView.h"
#include "app/AppTexts.h"
#include "app/download/ResumeRecord.h"
#include "app/job/UpdateJob.h"
#include "app/state/InstalledVersions.h"
#include "support/FtpServer.h"
#include "support/Nginx.h"
#include "support/Ports.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"
#include "support/WorkingFolder.h"
#include "support/ZipFixtures.h"
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace vakdune;
using namespace vakdune::app;
using namespace std::chrono_literals;
using vakdune::test::FtpServer;
using vakdune::test::TempFolder;

namespace {

constexpr const char* kFolder = "pub/antivirus/datfiles/4.x/";

// The set a mirror serves: a descriptor for `version` and, unless left out, its zip.
std::string descriptorOf(int version) {
  const std::string v = std::to_string(version);
  return "[zip]\r\nfilename=dat-" + v + ".zip\r\nfilepath=/" + kFolder +
         "\r\n[SuperDat-IA32]\r\nfilename=sdat" + v + ".exe\r\nDATVersion=" + v +
         "\r\nEngineVersion=4400\r\n";
}

std::string zipOf(int version) {
  test::FixtureEntry entry;
  entry.name = "avvscan.dat";
  entry.data = test::patternBytes(100000 + static_cast<size_t>(version));
  return test::buildZip({entry});
}

// The files of a mirror's folder, long past in time so that their MDTM proves their
// version to a resume.
void writeSet(const std::filesystem::path& root, int version, bool withZip) {
  std::filesystem::create_directories(root / kFolder);
  const auto put = [&](const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = root / kFolder / name;
    test::writeFile(path, bytes);
    std::filesystem::last_write_time(path,
                                     std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
                                         std::chrono::sys_days(std::chrono::year(2020) / 1 / 1))));
  };
  put("update.ini", descriptorOf(version));
  if (withZip) {
    put("dat-" + std::to_string(version) + ".zip", zipOf(version));
  }
}

// An FTP mirror (pyftpdlib) on a loopback address, logging its commands.
struct FtpMirror {
  FtpMirror(const std::string& loopback, int version, bool withZip) {
    writeSet(root.path(), version, withZip);
    FtpServer::Options options;
    options.loopback = loopback;
    options.logCommands = true;
    server = std::make_unique<FtpServer>(root.path().string(), options);
  }
  [[nodiscard]] std::string log() const { return test::readFile(server->logFile()); }

  TempFolder root{"mirror"};
  std::unique_ptr<FtpServer> server;
};

std::string closedPort(const std::string& loopback = "127.0.0.1") {
  const std::string port = std::to_string(test::freeLoopbackPort(loopback));
  return loopback == "::1" ? "[::1]:" + port : loopback + ":" + port;
}

// An update job over the mirrors given, in a folder of its own; its waits between rounds
// are recorded, not slept.
class MirrorJob {
public:
  explicit MirrorJob(const std::string& mirrors) {
    settings.updateServerHost = mirrors;
    settings.connectTimeoutSeconds = 10;
    settings.readTimeoutSeconds = 10;
    settings.mirrorRetryDelaySeconds = 5;
    settings.engineFolder = work.file("engine");
    options.earlierInstalledStatePath = work.file("state/Vakdune/installed.ini");
    options.clock = [now = SteadyClock::now()] { return now; };
    options.waitBetweenMirrors = [this](std::chrono::seconds delay) { waits.push_back(delay); };
  }
  JobResult run() {
    UpdateJob job({view, extraction, dialogs}, settings, options);
    return job.run({});
  }
  [[nodiscard]] std::string installedDat() const {
    const std::optional<InstalledVersions> installed = readInstalledVersions(settings.engineFolder);
    return installed ? installed->datVersion : std::string();
  }
  [[nodiscard]] size_t linesStartingWith(std::string_view prefix) const {
    return static_cast<size_t>(std::ranges::count_if(
        view.statusLines, [&](const std::string& l) { return l.starts_with(prefix); }));
  }
  [[nodiscard]] bool hasLine(const std::string& line) const {
    return std::ranges::find(view.statusLines, line) != view.statusLines.end();
  }
  [[nodiscard]] bool hasLineStartingWith(const std::string& prefix) const {
    return linesStartingWith(prefix) > 0;
  }

  TempFolder work{"job"};
  test::WorkingFolder inWork{work.path()};
  RecordingView view;
  RecordingExtractionView extraction;
  ScriptedDialogs dialogs;
  Settings settings;
  JobOptions options;
  std::vector<std::chrono::seconds> waits;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

} // namespace

// The first mirror down, the second (on ::1) without the zip, the third serving: the run
// installs the third's set, its descriptor and its zip, and names every mirror it tried.
TEST(MirrorJob, InstallsTheSetOfTheFirstMirrorThatServesItWhole) {
  const FtpMirror lacking("::1", 5001, false);
  const FtpMirror serving("127.0.0.1", 5002, true);
  const std::string down = closedPort();
  MirrorJob job(down + ", " + lacking.server->authority() + "," + serving.server->authority());

  const JobResult result = job.run();

  ASSERT_EQ(result.outcome, Outcome::Installed) << result.reason << "\n"
                                                << joined(job.view.statusLines);
  EXPECT_EQ(job.installedDat(), "5002"); // the descriptor came from the mirror that served
  for (const std::string& mirror :
       {down, lacking.server->authority(), serving.server->authority()}) {
    EXPECT_TRUE(job.hasLine(std::string(texts::kTryingMirror) + mirror)) << mirror;
  }
  EXPECT_TRUE(job.hasLineStartingWith(std::string(texts::kMirrorPrefix) + down +
                                      std::string(texts::kMirrorFailed)));
  EXPECT_TRUE(job.hasLineStartingWith(std::string(texts::kMirrorPrefix) +
                                      lacking.server->authority() +
                                      std::string(texts::kMirrorFailed)));
  EXPECT_NE(lacking.log().find("RETR update.ini"), std::string::npos);
  EXPECT_NE(serving.log().find("RETR update.ini"), std::string::npos);
  EXPECT_NE(serving.log().find("RETR dat-5002.zip"), std::string::npos);
  EXPECT_TRUE(job.waits.empty()); // all in the first round
  // No box for the mirrors that were left: only the installation's report.
  EXPECT_EQ(job.dialogs.shown().size(), 1U);
}

// No mirror reachable: three rounds over the list, the back-off doubling between them,
// and the network's exit status.
TEST(MirrorJob, GivesUpAfterThreeRoundsWhenNoMirrorAnswers) {
  const std::string first = closedPort();
  const std::string second = closedPort("::1");
  MirrorJob job(first + "," + second);

  const JobResult result = job.run();

  EXPECT_EQ(result.outcome, Outcome::DescriptorUnreachable);
  EXPECT_EQ(exitStatusOf(result.outcome), 4);
  EXPECT_TRUE(result.reason.starts_with(texts::kEveryMirrorFailed)) << result.reason;
  EXPECT_EQ(job.linesStartingWith(std::string(texts::kTryingMirror) + first), 3U);
  EXPECT_EQ(job.linesStartingWith(std::string(texts::kTryingMirror) + second), 3U);
  EXPECT_TRUE(job.hasLine(std::string(texts::kTryingMirror) + second + " (round 3 of 3)"));
  EXPECT_EQ(job.waits, (std::vector<std::chrono::seconds>{5s, 10s}));
  // The error of the last attempt is shown once, as one server's run shows it.
  EXPECT_EQ(job.dialogs.shown().size(), 1U);
}

// A login the mirror refuses is refused by every mirror alike: the run stays with it.
TEST(MirrorJob, StaysWithAMirrorThatRefusesTheLogin) {
  TempFolder scripts{"scripts"};
  test::ScriptedHttpServer refusing(
      scripts,
      "[[[\"request\"], [\"send\", " +
          test::jsonString("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic "
                           "realm=\"x\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n") +
          "], [\"close\"]]]");
  const test::NginxServer serving("::1");
  MirrorJob job("127.0.0.1:" + std::to_string(refusing.port()) + "," + serving.authority());
  job.settings.updateServerScheme = UpdateServerScheme::Http;

  const JobResult result = job.run();

  EXPECT_EQ(result.outcome, Outcome::DescriptorUnreachable) << result.reason;
  EXPECT_EQ(job.linesStartingWith(std::string(texts::kTryingMirror)), 1U)
      << joined(job.view.statusLines);
  EXPECT_TRUE(serving.accessLog().empty()) << serving.accessLog();
}

// A mirror that answers 503: the run goes on to the next; its Retry-After is waited for
// before it is asked again, unless it asks for longer than ten minutes, which leaves it out
// of the next round.
TEST(MirrorJob, HonoursRetryAfterUpToTenMinutes) {
  const struct {
    const char* retryAfter;
    size_t asked; // how often the busy mirror was asked over three rounds
    bool waitedForIt;
  } cases[] = {
      {"120", 3, true},
      {"3600", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retryAfter);
    const std::string busyAnswer =
        "[[\"request\"], [\"send\", " +
        test::jsonString(std::string("HTTP/1.1 503 Busy\r\nRetry-After: ") + c.retryAfter +
                         "\r\nContent-Length: 0\r\nConnection: "
                         "close\r\n\r\n") +
        "], [\"close\"]]";
    TempFolder scripts{"scripts"};
    test::ScriptedHttpServer busy(scripts,
                                  "[" + busyAnswer + "," + busyAnswer + "," + busyAnswer + "]");
    const std::string busyMirror = "127.0.0.1:" + std::to_string(busy.port());
    MirrorJob job(busyMirror + "," + closedPort("::1"));
    job.settings.updateServerScheme = UpdateServerScheme::Http;

    const JobResult result = job.run();

    EXPECT_EQ(result.outcome, Outcome::DescriptorUnreachable);
    EXPECT_EQ(job.linesStartingWith(std::string(texts::kTryingMirror) + busyMirror), c.asked)
        << joined(job.view.statusLines);
    const bool waitLine = std::ranges::any_of(job.view.statusLines, [&](const std::string& l) {
      return l.ends_with(std::string(texts::kMirrorWaitingRetryAfter) + busyMirror +
                         std::string(texts::kMirrorRetryAfterSuffix));
    });
    EXPECT_EQ(waitLine, c.waitedForIt);
    EXPECT_EQ(job.hasLine(std::string(texts::kMirrorPrefix) + busyMirror +
                          std::string(texts::kMirrorRetryAfterTooLong)),
              !c.waitedForIt);
    if (c.waitedForIt) {
      // Round 2: the back-off, then the rest of the 120 s the mirror asked for.
      ASSERT_GE(job.waits.size(), 2U);
      EXPECT_GT(job.waits[1], 0s);
      EXPECT_LE(job.waits[1], 120s);
    }
  }
}

// A 503 on the first mirror, nginx on ::1 serving: installed from nginx.
TEST(MirrorJob, MovesOnFromAServerErrorToAServingHttpMirror) {
  TempFolder scripts{"scripts"};
  test::ScriptedHttpServer busy(
      scripts, "[[[\"request\"], [\"send\", " +
                   test::jsonString("HTTP/1.1 503 Busy\r\nRetry-After: 30\r\nContent-Length: "
                                    "0\r\nConnection: close\r\n\r\n") +
                   "], [\"close\"]]]");
  const test::NginxServer serving("::1");
  serving.put(std::string(kFolder) + "update.ini", descriptorOf(5003));
  serving.put(std::string(kFolder) + "dat-5003.zip", zipOf(5003));
  MirrorJob job("127.0.0.1:" + std::to_string(busy.port()) + ", " + serving.authority());
  job.settings.updateServerScheme = UpdateServerScheme::Http;

  const JobResult result = job.run();

  ASSERT_EQ(result.outcome, Outcome::Installed) << result.reason << "\n"
                                                << joined(job.view.statusLines);
  EXPECT_EQ(job.installedDat(), "5003");
  EXPECT_TRUE(job.hasLine(std::string(texts::kTryingMirror) + serving.authority()));
}

// A part is continued only from the mirror it came from; from another it is fetched again
// from its first byte.
TEST(MirrorJob, ResumesAPartOnlyFromTheMirrorItCameFrom) {
  const struct {
    const char* name;
    bool partFromServingMirror;
  } cases[] = {{"part from the serving mirror", true}, {"part from another mirror", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FtpMirror other("127.0.0.1", 5000, true);
    const FtpMirror serving("::1", 5000, true);
    // The list leads with a mirror that is down, so the run reaches the serving one second.
    MirrorJob job(closedPort() + ", " + serving.server->authority());
    const std::string zip = zipOf(5000);
    test::writeFile(job.work.path() / "dat-5000.zip", zip.substr(0, zip.size() / 2));
    ResumeRecord record;
    const std::string from =
        c.partFromServingMirror ? serving.server->authority() : other.server->authority();
    record.address = "ftp://" + from + "/" + kFolder + "dat-5000.zip";
    record.remoteSize = static_cast<int64_t>(zip.size());
    record.modified = "20200101000000";
    record.recorded = RecordTimeText(std::chrono::system_clock::now());
    SaveResumeRecord((job.work.path() / "dat-5000.zip").string(), record);
    job.dialogs.answer(DialogButton::Yes); // continue the part

    const JobResult result = job.run();

    ASSERT_EQ(result.outcome, Outcome::Installed) << result.reason << "\n"
                                                  << joined(job.view.statusLines);
    EXPECT_EQ(serving.log().find("REST ") != std::string::npos, c.partFromServingMirror)
        << serving.log();
    EXPECT_EQ(job.hasLine(std::string(texts::kPartFromOtherAddress)), !c.partFromServingMirror);
    EXPECT_EQ(other.log().find("RETR"), std::string::npos);
  }
}
