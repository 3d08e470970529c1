// vakdune-fetch runs on the settings file as the window does — the user's file, or the one
// --config names —, and an option given overrides its setting for the run.
#include "ToolRun.h"
#include "support/FtpServer.h"
#include "support/Nginx.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vakdune::test;
using Kind = TestCertificates::Kind;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A user of vakdune-fetch: a home with the settings file under XDG_CONFIG_HOME (none until
// one is written), in which the tool runs and downloads.
class FetchUser {
public:
  void writeSettings(const std::string& lines) const {
    std::filesystem::create_directories(folder_.path() / "config/Vakdune");
    (void)folder_.write("config/Vakdune/Vakdune.ini", "[General]\n" + lines);
  }
  [[nodiscard]] std::string settingsPath() const {
    return folder_.file("config/Vakdune/Vakdune.ini");
  }
  // Writes another settings file, for --config.
  [[nodiscard]] std::string writeOtherSettings(const std::string& name,
                                               const std::string& lines) const {
    return folder_.write(name, "[General]\n" + lines);
  }

  [[nodiscard]] ToolRun fetch(const std::vector<std::string>& arguments) const {
    return runTool(folder_, "vakdune-fetch", arguments,
                   {{"HOME", folder_.path().string()},
                    {"XDG_CONFIG_HOME", folder_.file("config")},
                    {"XDG_STATE_HOME", folder_.file("state")}});
  }
  [[nodiscard]] bool holds(const std::string& name, const std::string& bytes) const {
    return std::filesystem::exists(folder_.path() / name) && folder_.read(name) == bytes;
  }

private:
  TempFolder folder_{"fetch-settings"};
};

NginxServer::Tls goodTls() {
  NginxServer::Tls tls;
  tls.certificateFile = TestCertificates::instance().certificateFile(Kind::Good);
  tls.keyFile = TestCertificates::instance().keyFile(Kind::Good);
  return tls;
}

// A new user's first try: without settings the test CA is not trusted; TlsCaFile in the
// settings file — the user's or the one --config names — makes the download work, and
// --ca-file stands in for a TlsCaFile that names no usable file.
TEST(FetchSettings, HttpsTrustsTheCaFileTheSettingsName) {
  const NginxServer server(goodTls());
  server.put("f.zip", patternBytes(100000));
  const std::string ca = TestCertificates::instance().caFile();
  const FetchUser user;

  ToolRun run = user.fetch({server.url("/f.zip")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "TLS handshake failed: certificate issuer is not trusted"))
      << run.err;

  user.writeSettings("TlsCaFile=" + ca + "\n");
  run = user.fetch({server.url("/f.zip")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(user.holds("f.zip", patternBytes(100000)));

  const std::string other = user.writeOtherSettings("other.ini", "TlsCaFile=" + ca + "\n");
  user.writeSettings("");
  run = user.fetch({"--config", other, server.url("/f.zip"), "g.zip"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(user.holds("g.zip", patternBytes(100000)));

  user.writeSettings("TlsCaFile=" + user.settingsPath() + ".missing\n");
  run = user.fetch({"--ca-file", ca, server.url("/f.zip"), "h.zip"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(user.holds("h.zip", patternBytes(100000)));
}

// FTP by the settings file — TLS, the data connection mode, the anonymous password — as
// the server's log of commands shows them, and each option over its setting.
TEST(FetchSettings, FtpRunsAsTheSettingsSay) {
  TempFolder root("fetch-settings-ftp");
  root.write("f.zip", patternBytes(70000));
  const FtpsServer tlsServer(root.path().string(),
                             TestCertificates::instance().certificateFile(Kind::Good),
                             TestCertificates::instance().keyFile(Kind::Good));
  const FtpsServer plainServer(root.path().string(), "", "");
  const std::string ca = TestCertificates::instance().caFile();
  const struct {
    const char* name;
    const FtpsServer& server;
    std::string settings;
    std::vector<std::string> options;
    int exitCode;
    std::vector<std::string> logged;    // lines of the server's command log
    std::vector<std::string> notLogged; // parts of no line of it
  } cases[] = {
      {"TLS required and the CA file",
       tlsServer,
       "FtpTls=required\nTlsCaFile=" + ca + "\nAnonymousPassword=fetch@example.org\n",
       {},
       0,
       {"plain AUTH TLS", "secure PASS fetch@example.org", "secure RETR f.zip"},
       {"plain USER"}},
      {"TLS required against a plain server",
       plainServer,
       "FtpTls=required\n",
       {},
       1,
       {"plain AUTH TLS"},
       {"USER", "PASS", "RETR"}},
      {"--ftp-tls over the setting",
       plainServer,
       "FtpTls=required\n",
       {"--ftp-tls", "off"},
       0,
       {"plain RETR f.zip"},
       {"AUTH"}},
      {"passive mode",
       plainServer,
       "FtpDataMode=passive\n",
       {},
       0,
       {"plain EPSV"},
       {"PORT", "EPRT"}},
      {"--active over passive mode",
       plainServer,
       "FtpDataMode=passive\n",
       {"--active"},
       0,
       {"plain RETR f.zip"},
       {"EPSV", "PASV"}},
      {"the anonymous password",
       plainServer,
       "AnonymousPassword=fetch@example.org\n",
       {},
       0,
       {"plain PASS fetch@example.org"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FetchUser user;
    user.writeSettings(c.settings);
    const size_t logStart = c.server.commandLog().size();
    std::vector<std::string> arguments = c.options;
    arguments.push_back("ftp://127.0.0.1:" + std::to_string(c.server.port()) + "/f.zip");
    const ToolRun run = user.fetch(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(user.holds("f.zip", patternBytes(70000)), c.exitCode == 0);
    const std::string log = c.server.commandLog().substr(logStart);
    for (const std::string& line : c.logged) {
      EXPECT_TRUE(contains("\n" + log, "\n" + line + "\n")) << line << "\n" << log;
    }
    for (const std::string& part : c.notLogged) {
      EXPECT_FALSE(contains(log, part)) << part << "\n" << log;
    }
    if (c.exitCode != 0) {
      EXPECT_TRUE(contains(run.err, "Server does not support TLS")) << run.err;
    }
  }
}

// The time limits are the settings file's: a server that never answers ends the fetch by
// ReadTimeout, not by the default of a minute.
TEST(FetchSettings, TheReadTimeLimitIsTheSettingsFiles) {
  TempFolder folder("fetch-settings-silent");
  const ScriptedHttpServer server(folder, R"([[["request"], ["sleep", 25]]])");
  const FetchUser user;
  user.writeSettings("ReadTimeout=1\n");
  const ToolRun run = user.fetch({server.url("/f.zip")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "Read Timeout")) << run.err;
}

// Settings the tool cannot run on end it with 2 before it connects anywhere, naming the
// file and the problem as vakdune-update does; a missing --config file is one of them.
TEST(FetchSettings, ASettingsFileWithABadValueEndsTheRunWithTwo) {
  const FetchUser user;
  const std::string address = "ftp://127.0.0.1:9/f.zip";

  user.writeSettings("FtpTls=yes\n");
  ToolRun run = user.fetch({address});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "vakdune-fetch: " + user.settingsPath() +
                         ": FtpTls must be off, required or opportunistic, not \"yes\".\n");

  const std::string other =
      user.writeOtherSettings("other.ini", "ReadTimeout=soon\nFtpDataMode=sideways\n");
  run = user.fetch({"--config", other, "--passive", address});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "vakdune-fetch: " + other +
                         ": ReadTimeout must be a whole number of seconds, not \"soon\".\n"
                         "vakdune-fetch: " +
                         other +
                         ": FtpDataMode must be auto, active or passive, not \"sideways\".\n");

  run = user.fetch({"--config", other + ".missing", address});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "vakdune-fetch: " + other + ".missing: Cannot read the settings file \"" +
                         other + ".missing\".\n");
  EXPECT_EQ(run.out, "");
}

} // namespace
