// vakdune-fetch as a program: the download path of the window from the command line.
#include "ToolRun.h"
#include "app/ScriptedFtpDialogue.h"
#include "support/FtpServer.h"
#include "support/Nginx.h"
#include "support/SameBytes.h"
#include "support/TempFolder.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

using namespace vakdune::test;

namespace {

// The tool reads the user's settings file; the runs here have none, so the defaults hold.
Environment noSettings(const TempFolder& work) {
  return {{"XDG_CONFIG_HOME", work.file("config")}};
}

ToolRun runFetch(const TempFolder& work, const std::vector<std::string>& arguments) {
  return runTool(work, "vakdune-fetch", arguments, noSettings(work));
}

TEST(FetchTool, FetchesAndResumesOverFtp) {
  TempFolder root("fetch-ftp");
  std::filesystem::create_directories(root.path() / "d");
  root.write("d/file.zip", patternBytes(300000));
  const FtpServer server(root.path().string());
  const std::string address = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/d/file.zip";

  TempFolder work("fetch-work");
  ToolRun run = runFetch(work, {address});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(work.read("file.zip"), patternBytes(300000));
  EXPECT_NE(run.err.find("Transfer complete"), std::string::npos) << run.err;

  // Another local name, and a resume of a part without its record: fetched whole.
  work.write("part.bin", patternBytes(100000));
  run = runFetch(work, {"--resume", address, "part.bin"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(work.read("part.bin"), patternBytes(300000));
}

// Against a server that allows no active mode: by default the tool turns to passive mode,
// --passive goes there at once, --active fails with the server's refusal. Over IPv6 too.
TEST(FetchTool, DataModeOptionsOverrideTheDefault) {
  TempFolder root("fetch-modes");
  root.write("file.zip", patternBytes(100000));
  for (const char* loopback : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(loopback);
    const FtpServer server(root.path().string(), {loopback, true});
    const std::string address = "ftp://" + server.authority() + "/file.zip";
    const struct {
      std::vector<std::string> options;
      int exitCode;
      bool switched;
    } cases[] = {
        {{}, 0, true},
        {{"--passive"}, 0, false},
        {{"--resume", "--passive"}, 0, false},
        {{"--active"}, 1, false},
    };
    for (const auto& c : cases) {
      TempFolder work("fetch-modes-work");
      std::vector<std::string> arguments = c.options;
      arguments.push_back(address);
      const ToolRun run = runFetch(work, arguments);
      EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
      EXPECT_EQ(run.err.find("Active mode failed; retrying in passive mode") != std::string::npos,
                c.switched)
          << run.err;
      if (c.exitCode == 0) {
        EXPECT_EQ(work.read("file.zip"), patternBytes(100000));
      } else {
        EXPECT_NE(run.err.find("Permission denied."), std::string::npos) << run.err;
      }
    }
  }
}

TEST(FetchTool, FailuresExitWithOneAndTheirText) {
  const NginxServer server;
  TempFolder work("fetch-fail");
  const struct {
    std::vector<std::string> arguments;
    const char* text;
  } cases[] = {
      {{server.url("/missing.bin")}, "HTTP/1.1 404 Not Found"},
      {{"gopher://host/x"}, "不可识别的地址！"},
      {{"ftp://127.0.0.1:abc/x"}, "did not complete"},
  };
  for (const auto& c : cases) {
    const ToolRun run = runFetch(work, c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.text;
    EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
  }
}

// A download killed midway leaves a file whose length is what really arrived, with its
// record beside it, and a resume from there ends byte-exact. The download replaces an
// older, longer file: none of its bytes may stay behind what arrived.
TEST(FetchTool, AKilledDownloadKeepsOnlyWhatArrivedAndAResumeCompletesIt) {
  const std::string content = patternBytes(3 << 20, 5);
  const NginxServer http;
  http.put("big.zip", content);
  TempFolder root("fetch-kill-root");
  root.write("big.zip", content);
  FtpServer::Options slow;
  slow.throttle = 262144;
  const FtpServer slowFtp(root.path().string(), slow);
  const FtpServer fastFtp(root.path().string());
  const auto ftpUrl = [](const FtpServer& server) {
    return "ftp://127.0.0.1:" + std::to_string(server.port()) + "/big.zip";
  };
  const struct {
    const char* name;
    std::string slow; // sends 256 KiB a second
    std::string fast;
  } cases[] = {
      {"http", http.url("/big.zip?slow=1"), http.url("/big.zip")},
      {"ftp", ftpUrl(slowFtp), ftpUrl(fastFtp)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder work("fetch-kill");
    const std::string local = work.file("big.zip");
    work.write("big.zip", std::string(content.size() + 4096, 'x'));
    {
      StartedTool tool(work, "vakdune-fetch", {c.slow, "big.zip"}, noSettings(work));
      // Killed once some of the file has arrived in place of the old one (bounded wait).
      for (int i = 0; i < 1500; ++i) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(local, error);
        if (!error && size >= 65536 && size < content.size()) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ::kill(tool.pid(), SIGKILL);
      EXPECT_EQ(tool.finish(std::chrono::seconds(20)).exitCode, 128 + SIGKILL);
    }
    const std::string part = work.read("big.zip");
    EXPECT_GE(part.size(), 65536U);
    EXPECT_LT(part.size(), content.size());
    EXPECT_TRUE(sameBytes(part, content.substr(0, part.size())));
    EXPECT_TRUE(std::filesystem::exists(local + ".resume"));

    const ToolRun run = runFetch(work, {"--resume", c.fast, "big.zip"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(sameBytes(work.read("big.zip"), content));
    EXPECT_FALSE(std::filesystem::exists(local + ".resume"));
  }
}

TEST(FetchTool, ATransferTheServerEndsAsAbortedExitsWithOne) {
  TempFolder scriptFolder("fetch-aborted");
  const ScriptedFtpServer server(
      scriptFolder.path().string(),
      fiftyThousandBytesThen(
          50000,
          R"(426 Connection closed; transfer aborted.\r\n226 Closing data connection.\r\n)"));
  TempFolder work("fetch-aborted-work");
  const ToolRun run =
      runFetch(work, {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/d/f.zip"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("Transfer aborted"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("did not complete"), std::string::npos) << run.err;
}

// --ca-file and --ftp-tls stand in for TlsCaFile and FtpTls for one run.
TEST(FetchTool, TakesHttpsAndACaFileForOneRun) {
  const NginxServer server(NginxServer::Tls::issuedByTheTestCa());
  server.put("f.zip", patternBytes(100000));
  TempFolder work("tls-fetch");
  ToolRun run = runFetch(work, {server.url("/f.zip")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("TLS handshake failed: certificate issuer is not trusted"),
            std::string::npos)
      << run.err;

  run = runFetch(work, {"--ca-file", TestCertificates::instance().caFile(), server.url("/f.zip")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(work.read("f.zip"), patternBytes(100000));

  TempFolder root("tls-fetch-ftp");
  root.write("g.zip", patternBytes(1000));
  const FtpsServer ftp(root.path().string(), "", "");
  run = runFetch(
      work, {"--ftp-tls", "required", "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/g.zip"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Server does not support TLS"), std::string::npos) << run.err;
}

// Where SIZE names no size, the reply that began the transfer may: half of the file then
// does not complete. Where nobody names one, the transfer counts as complete and the
// status list says that it could not be checked.
TEST(FetchTool, WithoutSizeTheOpeningReplyOrAStatusLineSpeaks) {
  const struct {
    const char* openingReply;
    int exitCode;
    const char* text;
  } cases[] = {
      {"150 Opening BINARY mode data connection for f.zip (100000 bytes).", 1,
       "Received 50000 bytes of the 100000 announced."},
      {"150 go", 0, "The server announced no size; the file cannot be checked for completeness."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.openingReply);
    TempFolder scriptFolder("fetch-no-size");
    const ScriptedFtpServer server(
        scriptFolder.path().string(),
        fiftyThousandBytesDialogue("550 not available", c.openingReply, R"(226 done\r\n)"));
    TempFolder work("fetch-no-size-work");
    const ToolRun run =
        runFetch(work, {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/d/f.zip"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    EXPECT_EQ(work.read("f.zip"), patternBytes(50000));
  }
}

} // namespace
