#include "UpdateSet.h"
#include "platform/JobLock.h"
#include "platform/PeImageBuilder.h"
#include "support/FtpServer.h"
#include "support/Nginx.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"
#include "support/ZipFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vakdune::test;

namespace {

// What a run off a terminal prints first, once the descriptor is read.
const std::string kVersionsLine = "病毒库版本：5000杀毒引擎版本：4400\n";
// On a terminal: the versions, the status lines, a progress line with the bar and the
// window's label and rate, and the completion texts, in UTF-8.
TEST(UpdateTool, InstallsTheZipAndReportsInUtf8) {
  const UpdateSet set(smallDefinitions());
  ToolRun run = set.update({}, {}, true);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(set.engineHoldsTheZip());
  for (const char* text :
       {"病毒库版本：5000杀毒引擎版本：4400\r\n", "Transfer complete", "下载进度:", "下载速度为：",
        "[##############################] ", "更新完成！病毒库版本：5000杀毒引擎版本：4400\r\n",
        "病毒库升级成功.请查看杀毒软件病毒库信息!"}) {
    EXPECT_TRUE(contains(run.out, text)) << text << "\n" << run.out;
  }
  // The zip is gone from the working folder once installed; the activity log stays there.
  EXPECT_FALSE(stdfs::exists(set.workFolder() / kZipName));
  EXPECT_TRUE(stdfs::exists(set.workFolder() / "断点续传日志.log"));

  // --force installs again over the same versions. Without a terminal the versions and
  // the result are left, a line each.
  stdfs::remove_all(set.engineFolder());
  run = set.update({"--force"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(set.engineHoldsTheZip());
  EXPECT_EQ(run.out, kVersionsLine + "更新完成！病毒库版本：5000杀毒引擎版本：4400\n");
  EXPECT_EQ(run.err, "");
}

// The installed versions decide: a second run finds them current and fetches nothing
// but the descriptor; --check says whether a raised definition or engine version is
// waiting, and leaves it to the next run.
TEST(UpdateTool, ComparesTheDescriptorWithTheInstalledVersions) {
  UpdateSet set(smallDefinitions(), loggingServer());
  ToolRun run = set.update({"--check"});
  EXPECT_EQ(run.exitCode, 3) << run.err; // nothing recorded yet
  EXPECT_EQ(run.out, kVersionsLine + "update available\n");
  ASSERT_EQ(set.update({}).exitCode, 0);
  EXPECT_EQ(set.zipDownloads(), 1U) << set.serverLog();

  // The record belongs to the engine folder, not to its files.
  stdfs::remove(set.engineFolder() / "avvscan.dat");
  run = set.update({});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, kVersionsLine + "already current\n");
  run = set.update({"--check"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, kVersionsLine + "already current\n");
  EXPECT_FALSE(stdfs::exists(set.engineFolder() / "avvscan.dat")); // neither run installed
  EXPECT_EQ(set.zipDownloads(), 1U) << set.serverLog();

  const struct {
    const char* datVersion;
    const char* engineVersion;
  } raised[] = {{"5001", "4400"}, {"5000", "4401"}};
  for (const auto& versions : raised) {
    SCOPED_TRACE(std::string(versions.datVersion) + "/" + versions.engineVersion);
    set.writeDescriptor(versions.datVersion, versions.engineVersion);
    run = set.update({"--check"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(run.out, std::string("病毒库版本：") + versions.datVersion + "杀毒引擎版本：" +
                           versions.engineVersion + "\nupdate available\n");
  }
  EXPECT_EQ(set.zipDownloads(), 1U) << set.serverLog();

  // The raised versions are installed by the next run, and then current.
  ASSERT_EQ(set.update({}).exitCode, 0);
  EXPECT_TRUE(set.engineHoldsTheZip());
  EXPECT_EQ(set.update({"--check"}).exitCode, 0);
  EXPECT_EQ(set.zipDownloads(), 2U) << set.serverLog();
}

// Every run, --check too, first settles an installation that an earlier run left half
// done: a switch cut short is rolled back, one that had finished is completed, and only
// then are the installed versions compared.
TEST(UpdateTool, SettlesAnInterruptedInstallationFirst) {
  const struct {
    const char* stopAt;
    bool newSet;
    int checkExit;
  } cases[] = {
      {"file-moved:1", false, 3},
      {"done-marked", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopAt);
    const UpdateSet set(smallDefinitions());
    stdfs::create_directories(set.engineFolder());
    writeFile(set.engineFolder() / "avvscan.dat", "old definitions");
    writeFile(set.engineFolder() / "local.cfg", "kept");
    ToolRun run = set.update({}, {{"VAKDUNE_TEST_STOP_AT", c.stopAt}}, false, kWithTestHooks);
    ASSERT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
    ASSERT_TRUE(stdfs::exists(set.jobFile("journal")));

    run = set.update({"--check"}, {}, true);
    EXPECT_EQ(run.exitCode, c.checkExit) << run.out;
    EXPECT_EQ(contains(run.out, "A previous installation was interrupted and has been rolled back"),
              !c.newSet)
        << run.out;
    for (const char* name : {"journal", "staging", "backup"}) {
      EXPECT_FALSE(stdfs::exists(set.jobFile(name))) << name;
    }
    EXPECT_EQ(readFile(set.engineFolder() / "local.cfg"), "kept");
    if (c.newSet) {
      EXPECT_EQ(readFile(set.engineFolder() / "sub/avvclean.dat"), patternBytes(5000, 7));
      EXPECT_EQ(readFile(set.engineFolder() / "avvscan.dat"), patternBytes(70000));
    } else {
      EXPECT_FALSE(stdfs::exists(set.engineFolder() / "sub"));
      EXPECT_EQ(readFile(set.engineFolder() / "avvscan.dat"), "old definitions");
    }
  }
}

TEST(UpdateTool, FailuresAndTheirExitStatus) {
  const UpdateSet set(smallDefinitions());
  TempFolder folder("update-fail");

  // No server at the address.
  folder.write("noserver.ini", "[General]\nUpdateServerHost=127.0.0.1:1\n");
  ToolRun run = runTool(folder, "vakdune-update", {"--config", folder.file("noserver.ini")},
                        set.environment());
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_TRUE(contains(run.err, "cannot read the update descriptor at ftp://127.0.0.1:1/"))
      << run.err;
  EXPECT_TRUE(contains(run.err, "Connection refused.")) << run.err;
  // No mirror of a list at its address: the network's status too, after three rounds.
  folder.write("nomirror.ini",
               "[General]\nUpdateServerHost=127.0.0.1:1, [::1]:1\nMirrorRetryDelay=0\n");
  run = runTool(folder, "vakdune-update", {"--verbose", "--config", folder.file("nomirror.ini")},
                set.environment());
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_TRUE(contains(run.err, "every mirror failed")) << run.err;
  EXPECT_TRUE(contains(run.out + run.err, "trying mirror [::1]:1 (round 3 of 3)"))
      << run.out << run.err;

  // Settings that cannot be used, and --package without a publisher to trust.
  folder.write("bad.ini", "[General]\nConnectTimeout=soon\n");
  run = runTool(folder, "vakdune-update", {"--config", folder.file("bad.ini")}, set.environment());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(contains(run.err, "ConnectTimeout must be a whole number")) << run.err;
  folder.write("badlist.ini", "[General]\nUpdateServerHost=a.example,,b.example\n");
  run =
      runTool(folder, "vakdune-update", {"--config", folder.file("badlist.ini")}, set.environment());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(contains(run.err, "UpdateServerHost must list servers")) << run.err;
  run = runTool(folder, "vakdune-update", {"--config", folder.file("missing.ini")},
                set.environment());
  EXPECT_EQ(run.exitCode, 2);
  // No engine folder: nothing is installed anywhere.
  folder.write("noengine.ini", "[General]\nEngineFolder=\n");
  run = runTool(folder, "vakdune-update", {"--config", folder.file("noengine.ini")},
                set.environment());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(contains(run.err, "EngineFolder is empty")) << run.err;
  run = set.update({"--package"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(contains(run.err, "TrustedPublishers=")) << run.err;

  // A zip that fails its check is not installed.
  writeFile(set.serverFile(kZipName), "PK\x03\x04 not a zip at all");
  run = set.update({});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "the update was not installed")) << run.err;
}

// A zip that arrives whole but fails its checks is set aside rather than kept, so the
// next run fetches it anew instead of continuing it by a byte and failing again; once the
// vendor has mended it, that run installs it.
TEST(UpdateTool, ADamagedZipIsSetAsideAndTheNextRunFetchesItAnew) {
  UpdateSet set(smallDefinitions(), loggingServer());
  // A byte in the first entry's data: the zip keeps its length and fails its CRC-32.
  std::string damaged = readFile(set.serverFile(kZipName));
  damaged[30 + std::string("avvscan.dat").size() + 100] ^= 0x55;
  writeFile(set.serverFile(kZipName), damaged);

  // On a terminal, where the status lines show.
  ToolRun run = set.update({}, {}, true);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_TRUE(contains(run.out, "The downloaded file is damaged; it was set aside as \"" +
                                    std::string(kZipName) + ".bad\""))
      << run.out;
  EXPECT_FALSE(stdfs::exists(set.workFolder() / kZipName));
  EXPECT_EQ(readFile(set.workFolder() / (std::string(kZipName) + ".bad")), damaged);

  set.replaceZip(smallDefinitions());
  run = set.update({});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(set.engineHoldsTheZip());
  EXPECT_EQ(set.zipDownloads(), 2U) << set.serverLog();
}

// UpdateServerScheme=https fetches the descriptor and the zip from an HTTPS mirror. Its
// certificate is trusted through TlsCaFile alone: without it the run names the cause and
// installs nothing.
TEST(UpdateTool, InstallsFromAnHttpsMirror) {
  const UpdateSet set(smallDefinitions(), UpdateSet::HttpsMirror{});
  ToolRun run = set.update({});
  EXPECT_EQ(run.exitCode, 4); // a descriptor that cannot be fetched
  EXPECT_TRUE(contains(run.err, "cannot read the update descriptor at https://127.0.0.1:"))
      << run.err;
  EXPECT_TRUE(contains(run.err, "TLS handshake failed: certificate issuer is not trusted"))
      << run.err;
  EXPECT_FALSE(set.engineHoldsFiles());

  set.writeSettings("TlsCaFile=" + TestCertificates::instance().caFile() + "\n");
  run = set.update({});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(set.engineHoldsTheZip());
  EXPECT_EQ(run.out, kVersionsLine + "更新完成！病毒库版本：5000杀毒引擎版本：4400\n");
}

// Starts a run and stops it with SIGINT once part of the zip has arrived, like Abort: the
// partial file stays and nothing is installed. Gives the length of the part.
uintmax_t interruptedRun(const UpdateSet& set) {
  const auto background = set.startUpdate({});
  const stdfs::path partial = set.workFolder() / kZipName;
  EXPECT_TRUE(eventually([&] {
    std::error_code ignored;
    return stdfs::file_size(partial, ignored) > 100000 && !ignored;
  }));
  ::kill(background->pid(), SIGINT);
  const ToolRun run = background->finish(std::chrono::seconds(60));
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(contains(run.err, "interrupted")) << run.err;
  EXPECT_TRUE(stdfs::exists(partial));
  const std::string keptBytes = readFile(partial);
  const uintmax_t kept = keptBytes.size();
  EXPECT_LT(kept, stdfs::file_size(set.serverFile(kZipName)));
  EXPECT_EQ(keptBytes, readFile(set.serverFile(kZipName)).substr(0, kept));
  EXPECT_FALSE(stdfs::exists(set.engineFolder() / "big.dat"));
  return kept;
}

// SIGINT stops the download like Abort: the partial file stays, and the next run resumes
// it and installs a zip that passes every check.
TEST(UpdateTool, AnInterruptedDownloadIsResumedByTheNextRun) {
  const UpdateSet set({entry("big.dat", patternBytes(3000000)), entry("small.dat", "x")},
                      slowServer());
  const uintmax_t kept = interruptedRun(set);

  const ToolRun run = set.update({"--quiet"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(set.engineHoldsTheZip());
  EXPECT_TRUE(contains(set.serverLog(), "REST " + std::to_string(kept))) << set.serverLog();
  EXPECT_FALSE(stdfs::exists(set.workFolder() / (std::string(kZipName) + ".resume")));
}

// A zip the vendor replaced after the interruption is fetched again from its start, not
// joined to the part of the old one.
TEST(UpdateTool, AZipReplacedSinceTheInterruptionIsFetchedFromTheStart) {
  UpdateSet set({entry("big.dat", patternBytes(3000000)), entry("small.dat", "x")}, slowServer());
  (void)interruptedRun(set);
  set.replaceZip({entry("big.dat", patternBytes(3000000, 9)), entry("small.dat", "y")});

  const ToolRun run = set.update({"--quiet"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(set.engineHoldsTheZip());
  EXPECT_FALSE(contains(set.serverLog(), "REST ")) << set.serverLog();
}

// An interrupt that arrives while the zip is extracted cancels the extraction: the engine
// folder stays as it was, the zip stays, and the next run installs it. The stop point
// sends the signal after the first staged file, where a user's Ctrl+C may land.
TEST(UpdateTool, AnInterruptDuringTheExtractionLeavesTheEngineFolderAlone) {
  for (const char* signal : {"INT", "TERM"}) {
    SCOPED_TRACE(signal);
    const UpdateSet set(smallDefinitions(), loggingServer());
    stdfs::create_directories(set.engineFolder());
    writeFile(set.engineFolder() / "avvscan.dat", "old definitions");
    ToolRun run = set.update(
        {}, {{"VAKDUNE_TEST_STOP_AT", "staged-file:1"}, {"VAKDUNE_TEST_STOP_SIGNAL", signal}},
        false, kWithTestHooks);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "interrupted")) << run.err;
    EXPECT_EQ(run.out, kVersionsLine);
    EXPECT_EQ(readFile(set.engineFolder() / "avvscan.dat"), "old definitions");
    EXPECT_EQ(
        std::distance(stdfs::directory_iterator(set.engineFolder()), stdfs::directory_iterator()),
        2); // with the job's own folder
    for (const char* name : {"journal", "staging", "backup"}) {
      EXPECT_FALSE(stdfs::exists(set.jobFile(name))) << name;
    }
    EXPECT_TRUE(stdfs::exists(set.workFolder() / kZipName));

    run = set.update({});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(set.engineHoldsTheZip());
  }
}

// Two runs at once: while one downloads, another with --no-wait gives up at once and a
// third waits for it, then finds the versions it installed current. The zip is fetched
// and installed once. `others` starts the second and the third run.
void expectTwoRunsAtOnceToInstallOnce(const UpdateSet& set, const UpdateSet::Launch& others = {}) {
  const auto first = set.startUpdate({});
  ASSERT_TRUE(eventually([&] { return stdfs::exists(set.workFolder() / kZipName); }));

  const ToolRun refused = set.update({"--no-wait"}, {}, false, others);
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_TRUE(contains(refused.err, "another update is running")) << refused.err;
  EXPECT_EQ(refused.out, "");

  const auto waiting = set.startUpdate({}, {}, false, others);
  ASSERT_TRUE(eventually([&] { return contains(waiting->err(), "another update is running"); }));
  const ToolRun firstRun = first->finish();
  EXPECT_EQ(firstRun.exitCode, 0) << firstRun.err;
  const ToolRun waitingRun = waiting->finish(std::chrono::seconds(60));
  EXPECT_EQ(waitingRun.exitCode, 0) << waitingRun.err;
  EXPECT_TRUE(contains(waitingRun.out, "already current")) << waitingRun.out;
  EXPECT_TRUE(set.engineHoldsTheZip());
  EXPECT_EQ(set.zipDownloads(), 1U) << set.serverLog();
}

TEST(UpdateTool, TwoRunsAtOnceInstallOnce) {
  const UpdateSet set({entry("big.dat", patternBytes(2000000)), entry("small.dat", "x")},
                      slowServer());
  expectTwoRunsAtOnceToInstallOnce(set);
}

// One job at a time: a run finds the lock of another, exits at once with --no-wait, or
// waits and says so, and goes on when the other ends.
TEST(UpdateTool, OneJobAtATime) {
  const UpdateSet set(smallDefinitions());
  vakdune::JobLock other(set.lockPath());
  ASSERT_TRUE(other.acquire(vakdune::JobLock::Wait::No));

  ToolRun run = set.update({"--no-wait"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "another update is running")) << run.err;
  EXPECT_FALSE(set.engineHoldsFiles());

  const auto waiting = set.startUpdate({});
  ASSERT_TRUE(eventually([&] { return contains(waiting->err(), "another update is running"); }));
  EXPECT_FALSE(set.engineHoldsFiles());
  other.release();
  run = waiting->finish(std::chrono::seconds(60));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(set.engineHoldsTheZip());
}

// The package is started only when its signature leads to a trusted publisher: a test
// CA made here stands in for the system's trust store.
TEST(UpdateTool, StartsOnlyASignedPackage) {
  UpdateSet set(smallDefinitions());
  const TempFolder& home = set.home();
  home.write("ext.cnf",
             "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n"
             "[codesign]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
             "extendedKeyUsage=codeSigning\n");
  const std::vector<uint8_t> image = PeImageBuilder().build();
  home.write("unsigned.exe", std::string(image.begin(), image.end()));
  const std::string commands =
      "cd '" + home.path().string() +
      "' && { openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 "
      "-keyout ca.key -out ca.pem -subj '/CN=Vakdune Update Test CA' -config ext.cnf "
      "-extensions ca && openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
      "-nodes -keyout leaf.key -out leaf.csr -subj '/CN=Vakdune Test Publisher' && openssl x509 "
      "-req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile ext.cnf "
      "-extensions codesign -out leaf.pem && osslsigncode sign -certs leaf.pem -key leaf.key "
      "-n Vakdune -h sha256 -in unsigned.exe -out signed.exe; }";
  ASSERT_EQ(runCommand(commands + " >openssl.log 2>&1").status, 0) << home.read("openssl.log");
  set.writeSettings("TrustedPublishers=Vakdune Test Publisher\n");
  const std::vector<std::pair<std::string, std::string>> trustTheTestCa{
      {"SSL_CERT_FILE", home.file("ca.pem")}};

  writeFile(set.serverFile(kPackageName), home.read("signed.exe"));
  ToolRun run = set.update({"--package"}, trustTheTestCa, true);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(
      contains(run.out, "Starting the package " + (set.workFolder() / kPackageName).string()))
      << run.out;
  EXPECT_TRUE(contains(run.out, "更新完成！病毒库版本：5000杀毒引擎版本：4400\r\n")) << run.out;
  EXPECT_FALSE(stdfs::exists(set.workFolder() / kPackageName));

  writeFile(set.serverFile(kPackageName), home.read("unsigned.exe"));
  run = set.update({"--package", "--force"}, trustTheTestCa, true);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.out, "signature is not trusted")) << run.out;
  EXPECT_FALSE(contains(run.out, "Starting the package")) << run.out;
  EXPECT_FALSE(contains(run.out, "\n更新完成")) << run.out; // no result line of success
}

// A vendor's HTTP server played by a script: the descriptor on the first connection, then
// the zip's steps; a settings file that points a run at it, with further lines.
class ScriptedUpdateServer {
public:
  ScriptedUpdateServer(const std::string& zipSteps, const std::string& settingsLines)
      : server_(home_, "[" +
                           httpFileSteps(std::string("[zip]\r\nfilename=") + kZipName +
                                         "\r\nfilepath=/" + kServerFolder +
                                         "/\r\n[SuperDat-IA32]\r\nDATVersion=5000\r\n"
                                         "EngineVersion=4400\r\n") +
                           ", [[\"request\"], " + zipSteps + "]]") {
    home_.write("settings.ini", "[General]\nUpdateServerScheme=http\nUpdateServerHost=127.0.0.1:" +
                                    std::to_string(server_.port()) + "\nEngineFolder=" +
                                    home_.file("engine") + "\n" + settingsLines);
  }

  [[nodiscard]] std::vector<std::string> arguments(std::vector<std::string> more = {}) const {
    more.insert(more.end(),
                {"--config", home_.file("settings.ini"), "--work-folder", home_.file("work")});
    return more;
  }
  [[nodiscard]] Environment environment() const {
    return {{"HOME", home_.path().string()},
            {"XDG_RUNTIME_DIR", home_.file("run")},
            {"XDG_STATE_HOME", home_.file("state")},
            {"XDG_CONFIG_HOME", home_.file("config")}};
  }
  [[nodiscard]] ToolRun update(const std::vector<std::string>& more = {}) const {
    return runTool(home_, "vakdune-update", arguments(more), environment());
  }
  [[nodiscard]] std::unique_ptr<StartedTool> startUpdate() const {
    return std::make_unique<StartedTool>(home_, "vakdune-update", arguments(), environment());
  }
  [[nodiscard]] stdfs::path zipPart() const { return home_.path() / "work" / kZipName; }
  // Whether the engine folder holds anything but the job's own folder.
  [[nodiscard]] bool engineHoldsFiles() const {
    std::error_code missing;
    return std::ranges::any_of(
        stdfs::directory_iterator(home_.path() / "engine", missing),
        [](const auto& entry) { return entry.path().filename() != kJobFolder; });
  }
  [[nodiscard]] const TempFolder& home() const { return home_; }

private:
  TempFolder home_{"update-scripted"};
  ScriptedHttpServer server_;
};

// A server that sends without end, more than it announced, a byte now and then, or holds
// back the rest past --max-time: each run ends as a failed transfer (exit status 4), with
// nothing installed and no more in the working folder than the limit that ended it.
TEST(UpdateTool, ServersThatNeverFinishEndAsANetworkFailure) {
  const struct {
    const char* name;
    std::string zipSteps;
    std::string settingsLines;
    std::vector<std::string> arguments;
    std::string error;
    uintmax_t mostKept;
  } cases[] = {
      {"an endless body without length",
       R"(["send", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"],)"
       R"( ["stream", "endless ", 100000000])",
       "MaxDownloadSize=300000\n",
       {},
       "stopped at its size limit of 300000 bytes",
       300000},
      {"a body longer than its Content-Length",
       R"(["send", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"], ["pattern", 3000])",
       "",
       {},
       "The server sent more than its answer announced.",
       1000},
      {"one byte every 2 s",
       R"(["send", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"],)"
       R"( ["drip", "abcdefghijklmnopqrstuvwxyz", 2])",
       "LowSpeedTime=5\n",
       {},
       "slower than 1024 bytes per second for 5 seconds",
       26},
      {"a stall past --max-time",
       R"(["send", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"], ["pattern", 40000],)"
       R"( ["sleep", 30])",
       "",
       {"--max-time", "2s"},
       "the time limit (--max-time) ran out",
       40000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptedUpdateServer server(c.zipSteps, c.settingsLines);
    const ToolRun run = server.update(c.arguments);
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_TRUE(contains(run.err, c.error)) << run.err;
    EXPECT_FALSE(server.engineHoldsFiles());
    const stdfs::path part = server.zipPart();
    EXPECT_LE(stdfs::exists(part) ? stdfs::file_size(part) : 0, c.mostKept);
  }
}

// SIGINT and SIGTERM end a run at once while the server holds back the rest of the zip
// for longer than the read time limit: like Abort, with the part kept for the next run.
TEST(UpdateTool, AnInterruptEndsAStalledReadAtOnce) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const ScriptedUpdateServer server(
        R"(["send", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"], ["pattern", 40000],)"
        R"( ["sleep", 90])",
        "ReadTimeout=60\n");
    const auto run = server.startUpdate();
    ASSERT_TRUE(eventually([&] {
      std::error_code ignored;
      return stdfs::file_size(server.zipPart(), ignored) == 40000 && !ignored;
    })) << run->err();
    ::kill(run->pid(), signal);
    // Far below the minute the read would otherwise wait.
    const ToolRun ended = run->finish(std::chrono::seconds(5));
    EXPECT_EQ(ended.exitCode, 1) << ended.err;
    EXPECT_TRUE(contains(ended.err, "interrupted")) << ended.err;
    const std::string part = readFile(server.zipPart());
    EXPECT_GT(part.size(), 0U);
    EXPECT_EQ(part, patternBytes(part.size()));
    EXPECT_TRUE(stdfs::exists(server.zipPart().string() + ".resume"));
    EXPECT_FALSE(server.engineHoldsFiles());
  }
}

// A folder of its own on the shared-memory file system, which is another file system than
// the temporary folder's; removed with its content.
class SharedMemoryFolder {
public:
  SharedMemoryFolder() {
    std::string pattern = "/dev/shm/vakdune-engine-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    }
  }
  SharedMemoryFolder(const SharedMemoryFolder&) = delete;
  SharedMemoryFolder& operator=(const SharedMemoryFolder&) = delete;
  ~SharedMemoryFolder() {
    std::error_code ignored;
    stdfs::remove_all(path_, ignored);
  }
  [[nodiscard]] const stdfs::path& path() const { return path_; }

private:
  stdfs::path path_;
};

// The words that start a run in a mount namespace of its own, where `mounts` (shell
// commands) are made first: as root, or as anybody in a user namespace of their own.
std::vector<std::string> inMountNamespace(const std::string& mounts) {
  return {"unshare", ::geteuid() == 0 ? "-m" : "-Urm", "sh", "-c",
          mounts + R"( && exec "$0" "$@")"};
}

bool mountNamespacesWork() {
  return runCommand(std::string(::geteuid() == 0 ? "unshare -m" : "unshare -Urm") +
                    " sh -c 'mount -t tmpfs none /mnt' >/dev/null 2>&1")
             .status == 0;
}

// The engine folder wherever an administrator may put it: a folder, a link to a folder on
// another file system, a mount point of its own (a bind mount of itself, as a unit's
// ReadWritePaths= makes it) and below a folder that is mounted read-only (as the unit's
// ProtectSystem=strict leaves everything outside ReadWritePaths=). Everything the job keeps
// lives in the engine folder, so every one of them is updated.
TEST(UpdateTool, InstallsIntoEveryKindOfEngineFolder) {
  const bool namespaces = mountNamespacesWork();
  const SharedMemoryFolder otherFileSystem;
  const struct {
    const char* name;
    bool needsNamespace;
    std::function<UpdateSet::Launch(UpdateSet&)> arrange;
  } cases[] = {
      {"a folder", false, [](UpdateSet&) { return UpdateSet::Launch{}; }},
      {"a link to a folder on another file system", false,
       [&](UpdateSet& set) {
         const stdfs::path target = otherFileSystem.path() / "engine";
         stdfs::remove_all(target);
         stdfs::create_directories(target);
         writeFile(target / "avvscan.dat", "old definitions");
         stdfs::create_directory_symlink(target, set.engineFolder());
         return UpdateSet::Launch{};
       }},
      {"a bind mount of itself", true,
       [](UpdateSet& set) {
         const std::string engine = shellQuote(set.engineFolder().string());
         return UpdateSet::Launch{inMountNamespace("mount --bind " + engine + " " + engine),
                                  std::nullopt};
       }},
      {"below a read-only folder", true,
       [](UpdateSet& set) {
         const stdfs::path parent = set.home().path() / "srv";
         set.setEngineFolder(parent / "engine");
         stdfs::create_directories(set.engineFolder());
         const std::string engine = shellQuote(set.engineFolder().string());
         const std::string srv = shellQuote(parent.string());
         return UpdateSet::Launch{inMountNamespace("mount --bind " + srv + " " + srv +
                                                   " && mount --bind " + engine + " " + engine +
                                                   " && mount -o remount,bind,ro " + srv),
                                  std::nullopt};
       }},
  };
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.needsNamespace && !namespaces) || otherFileSystem.path().empty()) {
      skipped += std::string(skipped.empty() ? "" : "; ") + c.name;
      continue;
    }
    UpdateSet set(smallDefinitions());
    const UpdateSet::Launch launch = c.arrange(set);
    stdfs::create_directories(set.engineFolder());

    const ToolRun run = set.update({}, {}, false, launch);

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(set.engineHoldsTheZip());
    EXPECT_FALSE(stdfs::exists(set.jobFile("staging")));
    EXPECT_EQ(set.update({"--check"}).out, kVersionsLine + "already current\n");
  }
  if (!skipped.empty()) {
    GTEST_SKIP() << "mount namespaces (unshare -m) or /dev/shm are not available here; not run: "
                 << skipped;
  }
}

// An engine folder in a folder that others may write: they could put anything in its
// place. The run refuses, names the folder and its owner, and changes nothing.
TEST(UpdateTool, RefusesAnEngineFolderThatOthersCouldReplace) {
  UpdateSet set(smallDefinitions());
  const stdfs::path open = stdfs::canonical(set.home().path()) / "open";
  set.setEngineFolder(open / "engine");
  stdfs::create_directories(set.engineFolder());
  writeFile(set.engineFolder() / "avvscan.dat", "old definitions");
  stdfs::permissions(open, stdfs::perms::all);

  const ToolRun run = set.update({});

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "Refusing to use \"" + open.string() +
                                    "\": users other than "
                                    "its owner " +
                                    (::geteuid() == 0 ? std::string("root (uid 0)") : "")))
      << run.err;
  EXPECT_FALSE(stdfs::exists(set.engineFolder() / kJobFolder));
  EXPECT_EQ(readFile(set.engineFolder() / "avvscan.dat"), "old definitions");
  stdfs::permissions(open, stdfs::perms::owner_all);
}

// Two users update one engine folder — root by hand and the engine folder's owner, as the
// system's timer does: they share its lock, so one refuses (--no-wait) or waits while the
// other runs, and its record of what is installed, so the one that waited finds it
// current. The zip is fetched and installed once.
TEST(UpdateTool, TwoUsersOnOneEngineFolderShareItsLockAndRecord) {
  const CommandResult setpriv = runCommand("command -v setpriv");
  if (::geteuid() != 0 || setpriv.status != 0) {
    GTEST_SKIP() << "running a job as another user needs root and setpriv";
  }
  constexpr uid_t kOwner = 4243; // no account needed for a user number
  const UpdateSet set({entry("big.dat", patternBytes(2000000)), entry("small.dat", "x")},
                      slowServer());
  ASSERT_EQ(::chmod(set.home().path().c_str(), 0755), 0);
  stdfs::create_directories(set.engineFolder());
  const stdfs::path ownersWork = set.home().path() / "owner-work";
  stdfs::create_directories(ownersWork);
  for (const stdfs::path& folder : {set.engineFolder(), ownersWork}) {
    ASSERT_EQ(::chown(folder.c_str(), kOwner, kOwner), 0);
  }
  const std::string setprivPath = setpriv.output.substr(0, setpriv.output.find('\n'));
  const UpdateSet::Launch asOwner{{setprivPath, "--reuid=" + std::to_string(kOwner),
                                   "--regid=" + std::to_string(kOwner), "--clear-groups"},
                                  ownersWork};

  expectTwoRunsAtOnceToInstallOnce(set, asOwner);
  EXPECT_FALSE(stdfs::exists(ownersWork / kZipName));
  // Made by root, the job's folder belongs to the engine folder's owner.
  struct stat st {};
  ASSERT_EQ(::stat(set.jobFile("").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOwner);
}

// The record monitoring reads: every run leaves its time and outcome and the installed
// versions; the time of the latest success stays through a failure.
struct StatusRecord {
  std::string lastCheck, lastOutcome, lastSuccess, datVersion, engineVersion;
};

StatusRecord readStatus(const UpdateSet& set) {
  const std::string text = readFile(set.jobFile("status.ini"));
  EXPECT_EQ(text.rfind("[Status]\n", 0), 0U) << text;
  auto value = [&text](const std::string& key) {
    const size_t at = text.find("\n" + key + "=");
    return at == std::string::npos
               ? std::string("<missing>")
               : text.substr(at + key.size() + 2, text.find('\n', at + 1) - at - key.size() - 2);
  };
  return {value("LastCheck"), value("LastOutcome"), value("LastSuccess"), value("DatVersion"),
          value("EngineVersion")};
}

bool isUtcTime(const std::string& text) {
  // 2026-12-16T10:52:57Z
  static const std::string kShape = "dddd-dd-ddTdd:dd:ddZ";
  return text.size() == kShape.size() &&
         std::equal(kShape.begin(), kShape.end(), text.begin(), [](char shape, char c) {
           return shape == 'd' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : shape == c;
         });
}

// --quiet prints nothing unless something failed; --verbose gives the status list off a
// terminal. Every run leaves status.ini; a descriptor that cannot be fetched is a network
// failure (exit 4).
TEST(UpdateTool, QuietRunsAndTheStatusRecord) {
  const UpdateSet set(smallDefinitions());
  ToolRun run = set.update({"--verbose"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, kVersionsLine)) << run.out;
  EXPECT_TRUE(contains(run.out, "病毒库升级成功")) << run.out;
  EXPECT_TRUE(contains(run.err, "Transfer complete")) << run.err;
  EXPECT_FALSE(contains(run.err, "[###")) << run.err; // no progress bar off a terminal
  StatusRecord status = readStatus(set);
  EXPECT_TRUE(isUtcTime(status.lastCheck)) << status.lastCheck;
  EXPECT_EQ(status.lastOutcome, "installed");
  EXPECT_EQ(status.lastSuccess, status.lastCheck);
  EXPECT_EQ(status.datVersion, "5000");
  EXPECT_EQ(status.engineVersion, "4400");

  run = set.update({"--quiet"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  status = readStatus(set);
  EXPECT_EQ(status.lastOutcome, "already-current");
  EXPECT_EQ(status.lastSuccess, status.lastCheck);
  const std::string lastSuccess = status.lastSuccess;

  // The descriptor is gone from the server: quiet no more, and the success stays on record.
  stdfs::rename(set.serverFile("update.ini"), set.serverFile("update.ini.away"));
  run = set.update({"--quiet"});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(contains(run.err, "cannot read the update descriptor at ftp://")) << run.err;
  status = readStatus(set);
  EXPECT_TRUE(isUtcTime(status.lastCheck)) << status.lastCheck;
  EXPECT_EQ(status.lastOutcome, "descriptor-unreachable");
  EXPECT_EQ(status.lastSuccess, lastSuccess);
  EXPECT_EQ(status.datVersion, "5000");
  EXPECT_EQ(status.engineVersion, "4400");
}

// The hooks run after the job with the run's values; a failing hook is reported and
// leaves the run's exit status alone.
TEST(UpdateTool, RunsTheHooksAfterTheJob) {
  UpdateSet set(smallDefinitions());
  const std::string hook = set.home().write(
      "hook.sh",
      "#!/bin/sh\nprintf '%s|' \"$@\" \"$VAKDUNE_OUTCOME\" \"$VAKDUNE_DAT_VERSION\" "
      "\"$VAKDUNE_ENGINE_VERSION\" \"$VAKDUNE_ENGINE_FOLDER\" >>\"$0.out\"\necho >>\"$0.out\"\n");
  stdfs::permissions(hook, stdfs::perms::owner_all);
  set.writeSettings("OnUpdateExecute=" + hook + " \"reload, now\"\nOnErrorExecute=" + hook +
                    " alert\n");
  ToolRun run = set.update({"--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(set.home().read("hook.sh.out"),
            "reload, now|installed|5000|4400|" + set.engineFolder().string() + "|\n");
  // Already current: neither hook.
  ASSERT_EQ(set.update({"--quiet"}).exitCode, 0);
  EXPECT_EQ(set.home().read("hook.sh.out"),
            "reload, now|installed|5000|4400|" + set.engineFolder().string() + "|\n");

  stdfs::rename(set.serverFile("update.ini"), set.serverFile("update.ini.away"));
  run = set.update({"--quiet"});
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_TRUE(contains(set.home().read("hook.sh.out"), "\nalert|descriptor-unreachable|5000|4400|" +
                                                           set.engineFolder().string() + "|\n"))
      << set.home().read("hook.sh.out");
  stdfs::rename(set.serverFile("update.ini.away"), set.serverFile("update.ini"));

  // A hook that fails (found along PATH) turns no success into a failure.
  set.writeSettings("OnUpdateExecute=false\n");
  run = set.update({"--force", "--quiet"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(set.engineHoldsTheZip());
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "vakdune-update: OnUpdateExecute failed: \"false\" exited with status 1.\n");

  // A command line whose quote is not closed is a bad setting.
  set.writeSettings("OnErrorExecute=mail \"admin\n");
  run = set.update({});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(contains(run.err, "OnErrorExecute has a double quote that is not closed."))
      << run.err;
}

} // namespace
