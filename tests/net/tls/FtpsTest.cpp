// FTP over TLS against pyftpdlib (TLS_FTPHandler, and the plain handler for servers
// without TLS). The control connection's bytes are captured on the wire, below TLS.
#include "net/FtpClient.h"
#include "net/FtpTestSupport.h"
#include "net/NetErrors.h"
#include "net/NetTexts.h"
#include "net/tls/OpenSslSecurity.h"
#include "platform/FileStream.h"
#include "support/ErrorOf.h"
#include "support/FtpServer.h"
#include "support/NetEventLog.h"
#include "support/TempFolder.h"
#include "support/TestCertificates.h"
#include "support/TextLines.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vakdune;
using namespace vakdune::net;
using namespace vakdune::test;
using Kind = TestCertificates::Kind;

namespace {

constexpr size_t kFileSize = 300000;

bool contains(const std::vector<std::string>& all, const std::string& wanted) {
  return std::find(all.begin(), all.end(), wanted) != all.end();
}

// A server's root with one file, and the server: TLS with a certificate of the given
// kind, or plain.
struct Site {
  explicit Site(std::optional<Kind> certificate) {
    root.write("f.bin", patternBytes(kFileSize));
    const TestCertificates& certificates = TestCertificates::instance();
    server = std::make_unique<FtpsServer>(
        root.path().string(), certificate ? certificates.certificateFile(*certificate) : "",
        certificate ? certificates.keyFile(*certificate) : "");
  }

  TempFolder root{"ftps-root"};
  std::unique_ptr<FtpsServer> server;
};

class FtpsClient {
public:
  FtpsClient(const Site& site, FtpTls mode, bool passive) {
    client.Host = "127.0.0.1";
    client.Port = site.server->port();
    client.Username = FtpServer::kUser;
    client.Password = FtpServer::kPassword;
    client.ReadTimeout = 20000;
    client.ConnectTimeout = 5000;
    client.Passive = passive;
    client.Tls = mode;
    client.Security = std::make_shared<tls::OpenSslSecurity>(TestCertificates::instance().caFile());
    events.attach(client);
    recordCommands(client, wire);
  }

  // Connects and fetches f.bin, resuming from `onDisk` bytes already there.
  std::string fetch(size_t onDisk = 0) {
    local.write("f.bin", patternBytes(kFileSize).substr(0, onDisk));
    {
      FileStream target(local.file("f.bin"), FileStream::Mode::OpenExisting, FileAccess::ReadWrite,
                        FileShare::None);
      client.Connect();
      target.seek(target.size());
      EXPECT_TRUE(client.Get("f.bin", target, onDisk > 0));
      client.Disconnect();
    }
    return local.read("f.bin");
  }

  TFtpClient client;
  NetEventLog events;
  std::string wire; // the control connection's bytes as they crossed the network
  TempFolder local{"ftps-local"};
};

TEST(FtpsTest, SecuredSessionsEncryptCommandsAndDataAndResumeTheSessionOnData) {
  struct Case {
    const char* what;
    FtpTls mode;
    bool passive;
    size_t onDisk;
  };
  const Case cases[] = {
      {"required, active", FtpTls::Required, false, 0},
      {"required, passive", FtpTls::Required, true, 0},
      {"required, passive, resumed", FtpTls::Required, true, 100000},
      {"opportunistic, active", FtpTls::Opportunistic, false, 0},
  };
  const Site site(Kind::Good);
  for (const Case& c : cases) {
    FtpsClient ftps(site, c.mode, c.passive);
    EXPECT_EQ(ftps.fetch(c.onDisk), patternBytes(kFileSize)) << c.what;
    EXPECT_EQ(ftps.wire.substr(0, 10), "AUTH TLS\r\n") << c.what;
    EXPECT_EQ(ftps.wire.find(FtpServer::kPassword), std::string::npos) << c.what;
    EXPECT_EQ(ftps.wire.find("USER"), std::string::npos) << c.what;
    EXPECT_TRUE(contains(ftps.events.lines, "status: " + std::string(texts::kFtpTlsEstablished)))
        << c.what;
  }
  const std::vector<std::string> log = textLines(site.server->commandLog());
  EXPECT_EQ(std::count(log.begin(), log.end(), "plain AUTH TLS"), 4);
  EXPECT_EQ(std::count(log.begin(), log.end(), "secure PBSZ 0"), 4);
  EXPECT_EQ(std::count(log.begin(), log.end(), "secure PROT P"), 4);
  EXPECT_EQ(std::count(log.begin(), log.end(), "secure PASS " + std::string(FtpServer::kPassword)),
            4);
  EXPECT_EQ(std::count(log.begin(), log.end(), "DATA resumed"), 4);
  EXPECT_FALSE(contains(log, "DATA new-session"));
  for (const std::string& line : log) {
    EXPECT_TRUE(line.starts_with("secure ") || line == "plain AUTH TLS" || line.starts_with("DATA"))
        << line;
  }
}

TEST(FtpsTest, WithoutTlsAtTheServer) {
  const Site site(std::nullopt);
  {
    FtpsClient required(site, FtpTls::Required, true);
    EXPECT_EQ(errorOf<ETlsError>([&] { required.client.Connect(); }),
              "Server does not support TLS");
    EXPECT_EQ(required.wire, "AUTH TLS\r\n");
    EXPECT_FALSE(required.client.Connected());
  }
  EXPECT_EQ(textLines(site.server->commandLog()), std::vector<std::string>{"plain AUTH TLS"});

  FtpsClient opportunistic(site, FtpTls::Opportunistic, false);
  EXPECT_EQ(opportunistic.fetch(), patternBytes(kFileSize));
  EXPECT_TRUE(
      contains(opportunistic.events.lines, "status: " + std::string(texts::kFtpTlsRefused)));
  EXPECT_FALSE(
      contains(opportunistic.events.lines, "status: " + std::string(texts::kFtpTlsEstablished)));
  EXPECT_NE(opportunistic.wire.find("PASS " + std::string(FtpServer::kPassword)),
            std::string::npos);
}

TEST(FtpsTest, OffSendsNoAuthEvenToATlsServer) {
  const Site site(Kind::Good);
  FtpsClient plain(site, FtpTls::Off, true);
  EXPECT_EQ(plain.fetch(), patternBytes(kFileSize));
  EXPECT_TRUE(plain.wire.starts_with("USER "));
  EXPECT_FALSE(plain.client.Secured());
  EXPECT_FALSE(contains(textLines(site.server->commandLog()), "plain AUTH TLS"));
}

TEST(FtpsTest, ABadCertificateEndsTheSessionBeforeTheLogin) {
  const Site site(Kind::Expired);
  for (const FtpTls mode : {FtpTls::Required, FtpTls::Opportunistic}) {
    FtpsClient ftps(site, mode, true);
    EXPECT_EQ(errorOf<ETlsError>([&] { ftps.client.Connect(); }),
              "TLS handshake failed: certificate has expired");
    EXPECT_EQ(ftps.wire.substr(0, 10), "AUTH TLS\r\n");
    EXPECT_EQ(ftps.wire.find(FtpServer::kPassword), std::string::npos);
    EXPECT_FALSE(ftps.client.Connected());
  }
  for (const std::string& line : textLines(site.server->commandLog())) {
    EXPECT_EQ(line, "plain AUTH TLS");
  }
}

} // namespace
