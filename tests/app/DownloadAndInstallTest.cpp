#include "RecordingView.h"
#include "app/AppTexts.h"
#include "app/Downloader.h"
#include "app/UpdateInstaller.h"
#include "platform/ScriptedDialogs.h"
#include "support/FtpServer.h"
#include "support/TempFolder.h"
#include "support/WorkingFolder.h"
#include "support/ZipFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vakdune;
using namespace vakdune::app;
using vakdune::test::FtpServer;
using vakdune::test::TempFolder;

namespace {

constexpr const char* kFolder = "pub/antivirus/datfiles/4.x/";
// Three whole blocks of 32,768 bytes and a shorter last one.
const std::string& definitions() {
  static const std::string bytes = test::patternBytes(100000);
  return bytes;
}

// A vendor's FTP server holding a definition zip, a downloader in a working folder of its
// own, and the installation that follows it, extracting into an engine folder.
class DownloadAndInstall : public ::testing::Test {
protected:
  DownloadAndInstall() {
    std::filesystem::create_directories(vendor.path() / kFolder);
    test::FixtureEntry entry;
    entry.name = "avvscan.dat";
    entry.data = definitions();
    vendor.write(std::string(kFolder) + "dat-5000.zip", test::buildZip({entry}));
    info.ZipPath = std::string("/") + kFolder;
    info.ZipName = "dat-5000.zip";
    info.PackageName = "sdat5000.exe";
    info.DatVersionValue = "5000";
    info.EngineVersionValue = "4400";
    downloader.setInstaller(&installer);
  }

  static Settings settingsFor(uint16_t port) {
    Settings settings;
    settings.updateServerHost = "127.0.0.1:" + std::to_string(port);
    settings.connectTimeoutSeconds = 10;
    settings.readTimeoutSeconds = 10;
    return settings;
  }

  TempFolder vendor{"vendor"};
  FtpServer server{vendor.path().string()};
  TempFolder work{"downloads"};
  test::WorkingFolder inWork{work.path()};
  RecordingView view;
  ScriptedDialogs dialogs;
  UpdateInfo info;
  // A clock that stands still: every block after the first comes within the refresh
  // interval, as on a fast link, so the display shows the first block and, at the end,
  // the last count.
  const SteadyClock::time_point now = SteadyClock::now();
  Downloader downloader{view, dialogs, settingsFor(server.port()), std::string(texts::kLogFileName),
                        [this] { return now; }};
  UpdateInstaller installer{view, dialogs, work.file("engine"), PackageLauncher{},
                            work.file("installed.ini")};
};

// The user clicks Abort once the window has shown the first block, while the remaining
// blocks, the last among them, arrive; the window handles no events after that click
// before the server has sent the last bytes and closed the data connection. The click
// is dispatched only after the transfer: the download is complete and installed.
TEST_F(DownloadAndInstall, AnAbortClickDuringTheLastBlockLeavesTheDownloadCompleteAndInstalled) {
  int eventRounds = 0;
  bool clickWaiting = false;
  view.onEvents = [&] {
    ++eventRounds;
    if (clickWaiting) {
      downloader.Button2Click();
      clickWaiting = false;
    } else if (eventRounds == 1) {
      clickWaiting = true; // clicked just after the window handled the first block
    }
  };

  downloader.Button1Click("zip文件", info);

  EXPECT_TRUE(clickWaiting) << "the click is still in the queue";
  EXPECT_EQ(eventRounds, 1);
  EXPECT_FALSE(downloader.State.AbortRequested);
  EXPECT_EQ(test::readFile(work.file("engine/avvscan.dat")), definitions());
  EXPECT_FALSE(std::filesystem::exists(work.file("dat-5000.zip")));
  EXPECT_EQ(view.statusPanel, "更新完成！病毒库版本：5000杀毒引擎版本：4400");
  ASSERT_EQ(dialogs.shown().size(), 1U);
  EXPECT_EQ(dialogs.shown()[0].message.text, "病毒库升级成功.请查看杀毒软件病毒库信息!");
  // The last block is shown by the end of the transfer, which only reports it.
  EXPECT_EQ(view.label, "下载进度:96K字节,总共:97K字节,约98%");
  EXPECT_EQ(view.progressPosition, 0);
}

// The same click made while the window still handles events stops the transfer at the
// next block, and nothing is installed.
TEST_F(DownloadAndInstall, AnAbortClickBeforeTheLastBlockIsHandledStopsTheTransfer) {
  view.onEvents = [&] { downloader.Button2Click(); };

  downloader.Button1Click("zip文件", info);

  EXPECT_TRUE(downloader.State.AbortRequested);
  EXPECT_LT(work.read("dat-5000.zip").size(), 100000U);
  EXPECT_FALSE(std::filesystem::exists(work.file("engine")));
  EXPECT_TRUE(dialogs.shown().empty());
}

} // namespace
