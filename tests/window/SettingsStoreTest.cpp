#include "platform/qt/SettingsStore.h"

#include "support/TempFolder.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <filesystem>

using namespace vakdune;

namespace {

// The settings file as a user writes it, read back as the program reads it at start-up.
class SettingsStoreTest : public ::testing::Test {
protected:
  // Each load reads a file of its own: Qt keeps what it read of a settings file and may
  // not notice a rewrite of the same size within the same moment.
  Settings load(const std::string& general) {
    const std::string base = std::to_string(++loads);
    std::filesystem::create_directories(folder.path() / base / "Vakdune");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString((folder.path() / base).string()));
    folder.write(base + "/Vakdune/Vakdune.ini", "[General]\n" + general);
    return loadSettings();
  }
  test::TempFolder folder{"settings"};
  int loads = 0;
};

TEST_F(SettingsStoreTest, DataModeAndItsTimeLimit) {
  struct Case {
    const char* lines;
    FtpDataMode mode;
    int dataConnectTimeout;
  };
  const Case cases[] = {
      {"", FtpDataMode::Auto, 10},
      {"FtpDataMode=passive\n", FtpDataMode::Passive, 10},
      {"FtpDataMode=Active\nDataConnectTimeout=3\n", FtpDataMode::Active, 3},
      {"FtpDataMode=AUTO\nDataConnectTimeout=0\n", FtpDataMode::Auto, 0},
      {"FtpDataMode=sometimes\nDataConnectTimeout=-1\n", FtpDataMode::Auto, 10},
      {"FtpDataMode=\nDataConnectTimeout=soon\n", FtpDataMode::Auto, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const Settings settings = load(c.lines);
    EXPECT_EQ(settings.ftpDataMode, c.mode);
    EXPECT_EQ(settings.dataConnectTimeoutSeconds, c.dataConnectTimeout);
  }
}

TEST_F(SettingsStoreTest, ABracketedIpv6HostIsReadAsWritten) {
  EXPECT_EQ(load("UpdateServerHost=[::1]:2121\n").updateServerHost, "[::1]:2121");
}

// The TLS settings: known values in any letter case, a scheme that is none of the three
// stays ftp, an FtpTls value that is none of the three is taken as the strictest.
TEST_F(SettingsStoreTest, TlsSettings) {
  using Scheme = UpdateServerScheme;
  struct Case {
    const char* lines;
    Scheme scheme;
    FtpTls ftpTls;
    const char* caFile;
  };
  const Case cases[] = {
      {"", Scheme::Ftp, FtpTls::Off, ""},
      {"UpdateServerScheme=HTTPS\nTlsCaFile=/etc/mirror-ca.pem\n", Scheme::Https, FtpTls::Off,
       "/etc/mirror-ca.pem"},
      {"UpdateServerScheme=http\nFtpTls=Opportunistic\n", Scheme::Http, FtpTls::Opportunistic, ""},
      {"UpdateServerScheme=gopher\nFtpTls=required\n", Scheme::Ftp, FtpTls::Required, ""},
      {"FtpTls=yes\n", Scheme::Ftp, FtpTls::Required, ""},
      {"FtpTls=off\n", Scheme::Ftp, FtpTls::Off, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const Settings settings = load(c.lines);
    EXPECT_EQ(settings.updateServerScheme, c.scheme);
    EXPECT_EQ(settings.ftpTls, c.ftpTls);
    EXPECT_EQ(settings.tlsCaFile, c.caFile);
  }
}

} // namespace
