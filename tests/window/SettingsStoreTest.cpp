#include "platform/qt/SettingsStore.h"

#include "support/TempFolder.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <filesystem>

using namespace vakdune;

namespace {

// The TLS settings as the settings file gives them: known values in any letter case,
// a scheme that is none of the three stays ftp, an FtpTls value that is none of the three
// is taken as the strictest.
TEST(SettingsStore, TlsSettings) {
  struct Case {
    const char* lines;
    const char* scheme;
    const char* ftpTls;
    const char* caFile;
  };
  const Case cases[] = {
      {"", "ftp", "off", ""},
      {"UpdateServerScheme=HTTPS\nTlsCaFile=/etc/mirror-ca.pem\n", "https", "off",
       "/etc/mirror-ca.pem"},
      {"UpdateServerScheme=http\nFtpTls=Opportunistic\n", "http", "opportunistic", ""},
      {"UpdateServerScheme=gopher\nFtpTls=required\n", "ftp", "required", ""},
      {"FtpTls=yes\n", "ftp", "required", ""},
      {"FtpTls=off\n", "ftp", "off", ""},
  };
  const test::TempFolder config("settings");
  int run = 0;
  for (const Case& c : cases) {
    // A folder per case: the settings file is not read again from the same place.
    const std::filesystem::path folder = config.path() / std::to_string(++run);
    std::filesystem::create_directories(folder / "Vakdune");
    test::writeFile(folder / "Vakdune" / "Vakdune.ini", std::string("[General]\n") + c.lines);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(folder.string()));
    const Settings settings = loadSettings();
    EXPECT_EQ(settings.updateServerScheme, c.scheme) << c.lines;
    EXPECT_EQ(settings.ftpTls, c.ftpTls) << c.lines;
    EXPECT_EQ(settings.tlsCaFile, c.caFile) << c.lines;
  }
}

} // namespace
