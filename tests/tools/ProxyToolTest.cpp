// The tools through an HTTP proxy (a real squid): plain HTTP forwarded, HTTPS through a
// tunnel, ftp as the proxy's own request, the proxy's login, no_proxy, and a fleet of
// update jobs behind one caching proxy.
#include "ToolRun.h"
#include "support/FtpServer.h"
#include "support/Nginx.h"
#include "support/Ports.h"
#include "support/Squid.h"
#include "support/TestCertificates.h"
#include "support/ZipFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace vakdune::test;

namespace {

namespace stdfs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The lines of a log that hold every one of the parts.
size_t linesWith(const std::string& log, const std::vector<std::string>& parts) {
  size_t count = 0;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end;
    const std::string line = log.substr(start, end - start);
    count += std::all_of(parts.begin(), parts.end(),
                         [&line](const std::string& part) { return contains(line, part); })
                 ? 1
                 : 0;
    start = end + 1;
  }
  return count;
}

// The same file on an HTTP server, an HTTPS server (certificate of the test CA) and an
// FTP server, and a user of vakdune-fetch with a settings file.
class ProxySetup {
public:
  ProxySetup() {
    root_.write("f.zip", bytes_);
    ftp_ = std::make_unique<FtpServer>(root_.path().string());
    const std::string location = "    location / { root " + root_.path().string() + "; }\n";
    http_ = std::make_unique<NginxServer>("127.0.0.1", std::nullopt, location);
    NginxServer::Tls tls;
    tls.certificateFile =
        TestCertificates::instance().certificateFile(TestCertificates::Kind::Good);
    tls.keyFile = TestCertificates::instance().keyFile(TestCertificates::Kind::Good);
    https_ = std::make_unique<NginxServer>(std::move(tls), location);
  }

  [[nodiscard]] std::string httpAddress() const { return http_->url("/f.zip"); }
  [[nodiscard]] std::string httpsAddress() const { return https_->url("/f.zip"); }
  [[nodiscard]] std::string ftpAddress() const {
    return "ftp://127.0.0.1:" + std::to_string(ftp_->port()) + "/f.zip";
  }

  // Runs vakdune-fetch on the settings lines (the test CA is always trusted) with the
  // environment given, the proxy variables it does not name unset.
  [[nodiscard]] ToolRun fetch(const std::string& address, const std::string& settings,
                              Env env) const {
    (void)user_.write("settings.ini", "[General]\nTlsCaFile=" +
                                          TestCertificates::instance().caFile() + "\n" + settings);
    std::filesystem::remove(user_.path() / "work" / "got.zip");
    env.insert(env.end(), {{"HOME", user_.path().string()},
                           {"XDG_CONFIG_HOME", user_.file("config")},
                           {"XDG_STATE_HOME", user_.file("state")}});
    // Proxy variables of the test's own environment do not reach the tool.
    std::vector<std::string> unset{"env"};
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      if (std::none_of(env.begin(), env.end(), [name](const auto& v) { return v.first == name; })) {
        unset.insert(unset.end(), {"-u", name});
      }
    }
    return runTool(user_, "vakdune-fetch",
                   {"--config", user_.file("settings.ini"), "--work-folder", user_.file("work"),
                    address, "got.zip"},
                   std::move(env), false, unset);
  }
  [[nodiscard]] bool gotTheFile() const {
    const stdfs::path got = user_.path() / "work" / "got.zip";
    return stdfs::exists(got) && readFile(got) == bytes_;
  }
  // A password file holding the proxy's password, with the permissions given.
  [[nodiscard]] std::string passwordFile(stdfs::perms perms) const {
    const std::string path =
        user_.write("proxy-password", std::string(SquidProxy::kPassword) + "\n");
    stdfs::permissions(path, perms);
    return path;
  }

private:
  std::string bytes_ = patternBytes(300000);
  TempFolder root_{"proxy-origin"};
  TempFolder user_{"proxy-user"};
  std::unique_ptr<FtpServer> ftp_;
  std::unique_ptr<NginxServer> http_;
  std::unique_ptr<NginxServer> https_;
};

// Each scheme through the proxy the environment names: the proxy's log shows the
// request (HTTP and ftp named whole, HTTPS only as a tunnel), and the file arrives.
TEST(Proxy, CarriesEachSchemeTheWayItNeeds) {
  const ProxySetup setup;
  const SquidProxy squid;
  const std::string proxy = "http://" + squid.authority();
  const struct {
    const char* name;
    std::string address;
    Env env;
    std::vector<std::string> logged; // parts of one line of the proxy's log
  } cases[] = {
      {"http through http_proxy",
       setup.httpAddress(),
       {{"http_proxy", proxy}},
       {"GET " + setup.httpAddress()}},
      {"https through HTTPS_PROXY, end to end",
       setup.httpsAddress(),
       {{"HTTPS_PROXY", squid.authority()}},
       {"CONNECT 127.0.0.1:"}},
      {"ftp through ftp_proxy",
       setup.ftpAddress(),
       {{"ftp_proxy", proxy}},
       {"GET " + setup.ftpAddress()}},
      {"any scheme through all_proxy",
       setup.ftpAddress(),
       {{"all_proxy", proxy}},
       {"GET " + setup.ftpAddress()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = linesWith(squid.accessLog(), c.logged);
    const ToolRun run = setup.fetch(c.address, "", c.env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(setup.gotTheFile());
    EXPECT_EQ(linesWith(squid.accessLog(), c.logged), before + 1) << squid.accessLog();
  }
}

// Through the tunnel TLS runs from the tool to the server: a certificate for another
// name is refused as it is without a proxy.
TEST(Proxy, TheTunnelChecksTheServersName) {
  TempFolder root("proxy-wrong-host");
  root.write("f.zip", "bytes");
  NginxServer::Tls tls;
  tls.certificateFile =
      TestCertificates::instance().certificateFile(TestCertificates::Kind::WrongHost);
  tls.keyFile = TestCertificates::instance().keyFile(TestCertificates::Kind::WrongHost);
  const NginxServer wrongHost(std::move(tls),
                              "    location / { root " + root.path().string() + "; }\n");
  const ProxySetup setup;
  const SquidProxy squid;
  const ToolRun run =
      setup.fetch(wrongHost.url("/f.zip"), "", {{"https_proxy", squid.authority()}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "TLS handshake failed: host name mismatch")) << run.err;
  EXPECT_EQ(linesWith(squid.accessLog(), {"CONNECT 127.0.0.1:" + std::to_string(wrongHost.port())}),
            1U);
}

// FTP over TLS protects the login; through a proxy it would travel in the clear, so an
// ftp proxy is refused while FtpTls asks for TLS, and nothing reaches the proxy.
TEST(Proxy, FtpThroughAProxyOnlyWithoutTls) {
  const ProxySetup setup;
  const SquidProxy squid;
  for (const char* tls : {"required", "opportunistic"}) {
    SCOPED_TRACE(tls);
    const ToolRun run = setup.fetch(setup.ftpAddress(), std::string("FtpTls=") + tls + "\n",
                                    {{"ftp_proxy", squid.authority()}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "A proxy for ftp is not used while FtpTls is required or "
                                  "opportunistic"))
        << run.err;
    EXPECT_EQ(occurrences(squid.accessLog(), "ftp://"), 0U);
  }
}

// The proxy's login: none gets the proxy's 407 named as its refusal; the password file of
// its owner alone logs in; one others may read is refused before any request. ProxyServer
// wins over an environment whose proxy is not there.
TEST(Proxy, LogsInWithThePasswordFileOnly) {
  const ProxySetup setup;
  const SquidProxy squid(SquidProxy::Options{true, false});
  const Env deadProxy{{"http_proxy", "127.0.0.1:" + std::to_string(freeLoopbackPort())}};
  const std::string server = "ProxyServer=" + squid.authority() + "\n";
  const std::string user = std::string("ProxyUser=") + SquidProxy::kUser + "\n";
  const auto ownerOnly = stdfs::perms::owner_read | stdfs::perms::owner_write;

  ToolRun run = setup.fetch(setup.httpAddress(), server, deadProxy);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "Proxy refused the connection: 407")) << run.err;

  run = setup.fetch(setup.httpsAddress(), server, deadProxy);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "Proxy refused the connection: 407")) << run.err;

  for (const std::string& address : {setup.httpAddress(), setup.httpsAddress()}) {
    SCOPED_TRACE(address);
    run = setup.fetch(address,
                      server + user + "ProxyPasswordFile=" + setup.passwordFile(ownerOnly) + "\n",
                      deadProxy);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(setup.gotTheFile());
  }
  EXPECT_GE(linesWith(squid.accessLog(), {"GET " + setup.httpAddress(), SquidProxy::kUser}), 1U);

  const std::string before = squid.accessLog();
  const std::string shared = setup.passwordFile(ownerOnly | stdfs::perms::others_read);
  run = setup.fetch(setup.httpAddress(), server + user + "ProxyPasswordFile=" + shared + "\n", {});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "The proxy password file " + shared +
                                    " can be read by other users; it is not used"))
      << run.err;
  EXPECT_EQ(squid.accessLog(), before);
}

// no_proxy (or NoProxy) exempts the server: the proxy sees nothing. A proxy that is not
// there is named in the error.
TEST(Proxy, NoProxyGoesDirectAndAnUnreachableProxyIsNamed) {
  const ProxySetup setup;
  const SquidProxy squid;
  const std::string proxy = squid.authority();
  const struct {
    const char* name;
    std::string settings;
    Env env;
  } exempt[] = {
      {"no_proxy", "", {{"http_proxy", proxy}, {"no_proxy", "localhost,127.0.0.1"}}},
      {"NO_PROXY", "", {{"http_proxy", proxy}, {"NO_PROXY", "127.0.0.0/8"}}},
      {"NoProxy over ProxyServer", "ProxyServer=" + proxy + "\nNoProxy=a.test, 127.0.0.1\n", {}},
  };
  for (const auto& c : exempt) {
    SCOPED_TRACE(c.name);
    const ToolRun run = setup.fetch(setup.httpAddress(), c.settings, c.env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(setup.gotTheFile());
  }
  EXPECT_EQ(occurrences(squid.accessLog(), "f.zip"), 0U) << squid.accessLog();

  const std::string nobody = "127.0.0.1:" + std::to_string(freeLoopbackPort());
  const ToolRun run = setup.fetch(setup.httpAddress(), "", {{"http_proxy", nobody}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "Proxy " + nobody + " could not be reached")) << run.err;
}

// A fleet behind one caching proxy: twenty update jobs at once, each with its own engine
// folder. Every job asks the server itself for the descriptor (no-cache), while the zip
// crosses from the server once and every job installs it byte for byte.
TEST(Proxy, AFleetBehindOneCacheTakesTheZipFromTheServerOnce) {
  constexpr int kJobs = 20;
  const std::string serverFolder = "pub/antivirus/datfiles/4.x";
  const TempFolder origin("fleet-origin");
  const TempFolder logs("fleet-logs");
  const TempFolder fleet("fleet");
  stdfs::create_directories(origin.path() / serverFolder);
  const std::vector<FixtureEntry> entries = [] {
    std::vector<FixtureEntry> made(3);
    made[0].name = "avvscan.dat";
    made[0].data = patternBytes(2500000);
    made[1].name = "avvnames.dat";
    made[1].data = patternBytes(400000, 3);
    made[2].name = "sub/avvclean.dat";
    made[2].data = "clean";
    return made;
  }();
  const std::string zipPath = (origin.path() / serverFolder / "dat-5000.zip").string();
  writeZipFile(zipPath, entries);
  // Old enough for the cache to keep it fresh a while by its age.
  stdfs::last_write_time(zipPath, stdfs::last_write_time(zipPath) - std::chrono::hours(48));
  writeFile(origin.path() / serverFolder / "update.ini",
            "[zip]\r\nfilename=dat-5000.zip\r\nfilepath=/" + serverFolder +
                "/\r\n[SuperDat-IA32]\r\nfilename=sdat5000.exe\r\nDATVersion=5000\r\n"
                "EngineVersion=4400\r\n");
  const NginxServer server("127.0.0.1", std::nullopt,
                           "    location /pub/ { root " + origin.path().string() + "; access_log " +
                               logs.file("origin.log") + " combined; }\n");
  const SquidProxy squid(SquidProxy::Options{false, true});

  std::vector<std::unique_ptr<StartedTool>> jobs;
  for (int i = 0; i < kJobs; ++i) {
    const stdfs::path home = fleet.path() / ("job" + std::to_string(i));
    stdfs::create_directories(home);
    writeFile(home / "settings.ini",
              "[General]\nUpdateServerHost=" + server.authority() +
                  "\nUpdateServerScheme=http\nEngineFolder=" + (home / "engine").string() + "\n");
    jobs.push_back(std::make_unique<StartedTool>(
        fleet, "vakdune-update",
        std::vector<std::string>{"--config", (home / "settings.ini").string(), "--work-folder",
                                 (home / "work").string()},
        Environment{{"HOME", home.string()},
                    {"XDG_RUNTIME_DIR", (home / "run").string()},
                    {"XDG_STATE_HOME", (home / "state").string()},
                    {"XDG_CONFIG_HOME", (home / "config").string()},
                    {"http_proxy", "http://" + squid.authority()}}));
  }
  for (int i = 0; i < kJobs; ++i) {
    const stdfs::path home = fleet.path() / ("job" + std::to_string(i));
    SCOPED_TRACE(home.string());
    const ToolRun run = jobs[i]->finish(std::chrono::seconds(300));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const FixtureEntry& entry : entries) {
      const stdfs::path installed = home / "engine" / entry.name;
      EXPECT_TRUE(stdfs::exists(installed) && readFile(installed) == entry.data) << entry.name;
    }
  }

  const std::string originLog = readFile(logs.file("origin.log"));
  const std::string squidLog = squid.accessLog();
  const std::string zip = "/" + serverFolder + "/dat-5000.zip";
  const std::string descriptor = "/" + serverFolder + "/update.ini";
  EXPECT_EQ(linesWith(originLog, {"GET " + zip + " ", "\" 200 "}), 1U) << originLog;
  EXPECT_EQ(linesWith(originLog, {zip}), 1U) << originLog;
  EXPECT_EQ(linesWith(squidLog, {"GET http://" + server.authority() + zip}), size_t{kJobs});
  // Each job's descriptor request was passed on or revalidated, never answered from the
  // cache alone.
  EXPECT_EQ(linesWith(squidLog, {"GET http://" + server.authority() + descriptor}), size_t{kJobs});
  EXPECT_EQ(linesWith(squidLog, {"HIT/", descriptor}), 0U) << squidLog;
  EXPECT_GE(linesWith(originLog, {descriptor}), 1U);
}

} // namespace
