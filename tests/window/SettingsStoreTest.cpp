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
  void SetUp() override {
    std::filesystem::create_directories(folder.path() / "Vakdune");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(folder.path().string()));
  }
  Settings load(const std::string& general) {
    folder.write("Vakdune/Vakdune.ini", "[General]\n" + general);
    return loadSettings();
  }
  test::TempFolder folder{"settings"};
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

} // namespace
