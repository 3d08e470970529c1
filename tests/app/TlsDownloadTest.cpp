// Downloads over TLS as the settings ask for them: the update set from an HTTPS (or HTTP)
// mirror by UpdateServerScheme, FTP with FtpTls, and vakdune-fetch with --ca-file.
#include "DownloadFixture.h"
#include "app/AppTexts.h"
#include "support/ChildProcess.h"
#include "support/FtpServer.h"
#include "support/Nginx.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vakdune;
using namespace vakdune::app;
using namespace vakdune::test;
using Kind = TestCertificates::Kind;

namespace {

constexpr const char* kFolder = "pub/antivirus/datfiles/4.x/";
constexpr const char* kDescriptor = "[zip]\r\nfilename=dat-5000.zip\r\n"
                                    "filepath=/pub/antivirus/datfiles/4.x/\r\n"
                                    "[SuperDat-IA32]\r\nfilename=sdat5000.exe\r\n"
                                    "DATVersion=5000\r\nEngineVersion=4400\r\n";

NginxServer::Tls goodTls() {
  NginxServer::Tls tls;
  tls.certificateFile = TestCertificates::instance().certificateFile(Kind::Good);
  tls.keyFile = TestCertificates::instance().keyFile(Kind::Good);
  return tls;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

TEST(TlsDownload, TheUpdateSetComesFromTheSchemeTheSettingNames) {
  struct Case {
    UpdateServerScheme scheme;
    bool tls;
  };
  for (const Case c :
       {Case{UpdateServerScheme::Https, true}, Case{UpdateServerScheme::Http, false}}) {
    SCOPED_TRACE(std::string(nameOf(kUpdateServerSchemeNames, c.scheme)));
    const NginxServer server("127.0.0.1", c.tls ? std::optional(goodTls()) : std::nullopt);
    server.put(std::string(kFolder) + "update.ini", kDescriptor);
    server.put(std::string(kFolder) + "dat-5000.zip", patternBytes(200000));
    DownloadFixture f("127.0.0.1:" + std::to_string(server.port()), [&](Settings& settings) {
      settings.updateServerScheme = c.scheme;
      settings.tlsCaFile = TestCertificates::instance().caFile();
    });
    const std::optional<UpdateInfo> info = f.downloader->fetchDescriptor();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->DatVersionValue, "5000");
    f.download(Choice::Zip, *info);
    EXPECT_EQ(f.read("dat-5000.zip"), patternBytes(200000));
    EXPECT_EQ(f.transfers, (std::vector<std::pair<std::string, bool>>{{"dat-5000.zip", true}}));
    EXPECT_NE(server.accessLog().find("GET 200"), std::string::npos);
  }
}

TEST(TlsDownload, AnUntrustedMirrorGivesNoDescriptor) {
  const NginxServer server(goodTls());
  server.put(std::string(kFolder) + "update.ini", kDescriptor);
  DownloadFixture f("127.0.0.1:" + std::to_string(server.port()), [](Settings& settings) {
    settings.updateServerScheme = UpdateServerScheme::Https;
  });
  EXPECT_FALSE(f.downloader->fetchDescriptor().has_value());
  ASSERT_EQ(f.dialogs.shown().size(), 1u);
  EXPECT_EQ(f.dialogs.shown()[0].message.text,
            "TLS handshake failed: certificate issuer is not trusted");
}

TEST(TlsDownload, RequiredFtpTlsAgainstAPlainServerSaysWhyAndFetchesNothing) {
  TempFolder root("tls-ftp-root");
  root.write("f.zip", patternBytes(1000));
  const FtpsServer server(root.path().string(), "", "");
  DownloadFixture f("127.0.0.1", [](Settings& settings) { settings.ftpTls = FtpTls::Required; });
  EXPECT_FALSE(f.downloader->download("ftp://127.0.0.1:" + std::to_string(server.port()) + "/f.zip",
                                      "f.zip", false));
  EXPECT_TRUE(hasLine(f.view.statusLines, "Server does not support TLS"));
  EXPECT_FALSE(f.exists("f.zip"));
}

struct ToolRun {
  int exitCode = -1;
  std::string output;
};

ToolRun runFetch(const TempFolder& work, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), VAKDUNE_FETCH);
  // No settings file: the options alone decide.
  ChildProcess tool({arguments,
                     {{"XDG_CONFIG_HOME", work.file("config")}},
                     work.path().string(),
                     work.file("fetch.out")});
  const std::optional<int> code = tool.wait(std::chrono::seconds(60));
  return {code.value_or(-1), work.read("fetch.out")};
}

TEST(TlsDownload, FetchToolTakesHttpsAndACaFileForOneRun) {
  const NginxServer server(goodTls());
  server.put("f.zip", patternBytes(100000));
  TempFolder work("tls-fetch");
  ToolRun run = runFetch(work, {server.url("/f.zip")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("TLS handshake failed: certificate issuer is not trusted"),
            std::string::npos)
      << run.output;

  run = runFetch(work, {"--ca-file", TestCertificates::instance().caFile(), server.url("/f.zip")});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(work.read("f.zip"), patternBytes(100000));

  TempFolder root("tls-fetch-ftp");
  root.write("g.zip", patternBytes(1000));
  const FtpsServer ftp(root.path().string(), "", "");
  run = runFetch(
      work, {"--ftp-tls", "required", "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/g.zip"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("Server does not support TLS"), std::string::npos) << run.output;
}

} // namespace
