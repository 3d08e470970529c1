// Downloads over TLS as the settings ask for them: the update set from an HTTPS (or HTTP)
// mirror by UpdateServerScheme, and FTP with FtpTls.
#include "DownloadFixture.h"
#include "app/AppTexts.h"
#include "support/FtpServer.h"
#include "support/Nginx.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vakdune;
using namespace vakdune::app;
using namespace vakdune::test;

namespace {

// Folder below the server root that holds update.ini and the zip; it equals the filepath value in
// kDescriptor.
constexpr const char* kFolder = "pub/antivirus/datfiles/4.x/";
// A descriptor with CRLF line ends: [zip] names dat-5000.zip in kFolder, and [SuperDat-IA32] gives
// DATVersion 5000, which fetchDescriptor must return as DatVersionValue.
constexpr const char* kDescriptor = "[zip]\r\nfilename=dat-5000.zip\r\n"
                                    "filepath=/pub/antivirus/datfiles/4.x/\r\n"
                                    "[SuperDat-IA32]\r\nfilename=sdat5000.exe\r\n"
                                    "DATVersion=5000\r\nEngineVersion=4400\r\n";

bool hasLine(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Both cases serve the same two files, with a certificate from the test CA only when tls is set.
// Whichever scheme the setting names, each case expects the descriptor, the exact zip bytes and a
// single transfer of dat-5000.zip.
TEST(TlsDownload, TheUpdateSetComesFromTheSchemeTheSettingNames) {
  struct Case {
    UpdateServerScheme scheme;
    bool tls;
  };
  for (const Case c :
       {Case{UpdateServerScheme::Https, true}, Case{UpdateServerScheme::Http, false}}) {
    // nameOf looks the scheme up in kUpdateServerSchemeNames, so a failure reports which case ran.
    SCOPED_TRACE(std::string(nameOf(kUpdateServerSchemeNames, c.scheme)));
    const NginxServer server(
        "127.0.0.1", c.tls ? std::optional(NginxServer::Tls::issuedByTheTestCa()) : std::nullopt);
    server.put(std::string(kFolder) + "update.ini", kDescriptor);
    server.put(std::string(kFolder) + "dat-5000.zip", patternBytes(200000));
    DownloadFixture f("127.0.0.1:" + std::to_string(server.port()), [&](Settings& settings) {
      settings.updateServerScheme = c.scheme;
      // The CA file is set in both cases, so the HTTP case also shows that the setting does not
      // stop an unencrypted download.
      settings.tlsCaFile = TestCertificates::instance().caFile();
    });
    const std::optional<UpdateInfo> info = f.downloader->fetchDescriptor();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->DatVersionValue, "5000");
    f.download(Choice::Zip, *info);
    EXPECT_EQ(f.read("dat-5000.zip"), patternBytes(200000));
    EXPECT_EQ(f.transfers, (std::vector<std::pair<std::string, bool>>{{"dat-5000.zip", true}}));
    // The access log must show a GET answered with status 200.
    EXPECT_NE(server.accessLog().find("GET 200"), std::string::npos);
  }
}

// No tlsCaFile is set, so the test CA that issued the server's certificate is unknown to the
// client. fetchDescriptor must fail and show exactly one dialog giving the handshake error.
TEST(TlsDownload, AnUntrustedMirrorGivesNoDescriptor) {
  const NginxServer server(NginxServer::Tls::issuedByTheTestCa());
  server.put(std::string(kFolder) + "update.ini", kDescriptor);
  DownloadFixture f("127.0.0.1:" + std::to_string(server.port()), [](Settings& settings) {
    settings.updateServerScheme = UpdateServerScheme::Https;
  });
  EXPECT_FALSE(f.downloader->fetchDescriptor().has_value());
  ASSERT_EQ(f.dialogs.shown().size(), 1u);
  EXPECT_EQ(f.dialogs.shown()[0].message.text,
            "TLS handshake failed: certificate issuer is not trusted");
}

// The FTP server gets empty second and third arguments, which the test name treats as a server
// without TLS. With FtpTls::Required, download must return false, list the reason among the status
// lines and leave no f.zip.
TEST(TlsDownload, RequiredFtpTlsAgainstAPlainServerSaysWhyAndFetchesNothing) {
  TempFolder root("tls-ftp-root");
  root.write("f.zip", patternBytes(1000));
  const FtpsServer server(root.path().string(), "", "");
  // Only a host is given here, since the download below carries the full address with the server's
  // port.
  DownloadFixture f("127.0.0.1", [](Settings& settings) { settings.ftpTls = FtpTls::Required; });
  EXPECT_FALSE(f.downloader->download("ftp://127.0.0.1:" + std::to_string(server.port()) + "/f.zip",
                                      "f.zip", false));
  EXPECT_TRUE(hasLine(f.view.statusLines, "Server does not support TLS"));
  EXPECT_FALSE(f.exists("f.zip"));
}

} // namespace
