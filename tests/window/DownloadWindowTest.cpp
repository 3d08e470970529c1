#include "app/descriptor/UpdateDescriptor.h"
#include "app/download/AddressParsing.h"
#include "app/window/Application.h"
#include "app/window/Form1.h"
#include "net/Socket.h"
#include "platform/CodePage.h"
#include "platform/FileStream.h"
#include "platform/Fingerprint.h"
#include "platform/JobLock.h"
#include "support/ChildWidget.h"
#include "support/FtpServer.h"
#include "support/Ports.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"
#include "support/TestCertificates.h"
#include "support/WorkingFolder.h"
#include "support/ZipFixtures.h"
#include "testing/ScriptedDialogs.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>

using namespace vakdune;
using vakdune::app::TForm1;
using vakdune::test::FtpServer;
using vakdune::test::patternBytes;
using vakdune::test::TempFolder;
using namespace std::chrono_literals;

namespace {

constexpr size_t kZipSize = 6 * 1024 * 1024 + 4321;
constexpr size_t kPackageSize = 50000;
constexpr const char* kFolder = "pub/antivirus/datfiles/4.x/";
constexpr const char* kDescriptor =
    "[zip]\r\nfilename=dat-5000.zip\r\nfilepath=/pub/antivirus/datfiles/4.x/\r\n"
    "[SuperDat-IA32]\r\nfilename=sdat5000.exe\r\nDATVersion=5000\r\nEngineVersion=4400\r\n";

// A definition zip of one stored entry: large enough for many blocks.
std::string definitionZip() {
  vakdune::test::FixtureEntry entry;
  entry.name = "avvscan.dat";
  entry.data = patternBytes(kZipSize);
  return vakdune::test::buildZip({entry});
}

// The main window started against a vendor's FTP server on 127.0.0.1, in a working folder
// of its own with its engine folder, state and lock, with scripted dialogs for every box
// (also the default error box) and a stand-in for the package's signature check and start
// that keeps the bytes of every package started.
class DownloadWindow : public ::testing::Test {
protected:
  DownloadWindow() {
    std::filesystem::create_directories(vendor.path() / kFolder);
    vendor.write(std::string(kFolder) + "update.ini", kDescriptor);
    vendor.write(std::string(kFolder) + "dat-5000.zip", zipBytes);
    vendor.write(std::string(kFolder) + "sdat5000.exe", patternBytes(kPackageSize, 5));
    application().setErrorDialogs(&dialogs);
    jobOptions.earlierInstalledStatePath = work.file("state/Vakdune/installed.ini");
    jobOptions.packageChecks.verify = [](const std::string&, const std::vector<std::string>&) {
      return app::PackageVerdict{true, "Vendor", {}};
    };
    jobOptions.packageChecks.start = [this](const std::string& path) {
      startedPackages.push_back(vakdune::test::readFile(path));
    };
  }
  ~DownloadWindow() override {
    form.reset();
    application().setErrorDialogs(nullptr);
  }

  static app::Application& application() { return *qobject_cast<app::Application*>(qApp); }

  // Builds the window and lets the event loop run its descriptor fetch to the end.
  void startWindow(const std::string& host = {},
                   const std::optional<std::string>& engineFolder = std::nullopt,
                   const std::function<void(Settings&)>& adjust = {}) {
    Settings settings;
    settings.updateServerHost = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
    settings.engineFolder = engineFolder.value_or(work.file("Engine"));
    settings.trustedPublishers = {"Vendor"};
    settings.connectTimeoutSeconds = 10;
    settings.readTimeoutSeconds = 10;
    if (requireSignatures) {
      const auto& certificates = vakdune::test::TestCertificates::instance();
      settings.tlsCaFile = certificates.caFile();
      settings.updateSigners = {*sha256FingerprintNamed(
          certificates.fingerprint(vakdune::test::TestCertificates::Kind::Signer))};
      settings.signedUpdates = SignedUpdates::Required;
    }
    if (adjust) {
      adjust(settings);
    }
    if (adjustSettings) {
      adjustSettings(settings);
    }
    form = std::make_unique<TForm1>(dialogs, settings, nullptr, TForm1::StartUp::FetchDescriptor,
                                    jobOptions);
    for (int round = 0; round < 6000 && form->isFetchingDescriptor(); ++round) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_FALSE(form->isFetchingDescriptor());
  }

  template <typename W = QWidget>
  W& child(const char* name) const {
    return vakdune::test::childWidget<W>(*form, name);
  }

  // Clicks "下载(&D)" from the event loop, as a user would, so that an error escaping the
  // handler reaches the default error box; returns once the handler has returned.
  void clickDownload(const QString& comboText) {
    child<QComboBox>("ComboBox1").setEditText(comboText);
    bool returned = false;
    QTimer::singleShot(0, &child<QPushButton>("Button1"), &QPushButton::click);
    QTimer::singleShot(0, form.get(), [&returned] { returned = true; });
    for (int round = 0; round < 100 && !returned; ++round) {
      QCoreApplication::processEvents();
    }
    ASSERT_TRUE(returned);
  }

  [[nodiscard]] QStringList statusLines() const {
    QStringList lines;
    const auto& list = child<QListWidget>("ListBox1");
    for (int row = 0; row < list.count(); ++row) {
      lines << list.item(row)->text();
    }
    return lines;
  }

  TempFolder vendor{"window-vendor"};
  TempFolder work{"window-work"};
  vakdune::test::WorkingFolder inWork{work.path()};
  std::unique_ptr<FtpServer> server = std::make_unique<FtpServer>(vendor.path().string());
  uint16_t port = server->port();
  [[nodiscard]] bool installed() const {
    return std::filesystem::exists(work.file("Engine/avvscan.dat")) &&
           work.read("Engine/avvscan.dat") == patternBytes(kZipSize);
  }

  // The descriptor on the server, of that definition version, with the zip's digest and
  // size, signed by the test signer with the openssl command.
  void publishSigned(const std::string& datVersion) const {
    const std::string zip = vendor.file(std::string(kFolder) + "dat-5000.zip");
    const std::string digest =
        vakdune::test::runCommand("openssl dgst -sha256 -r " + zip).output.substr(0, 64);
    const std::string path =
        vendor.write(std::string(kFolder) + "update.ini",
                     "[zip]\r\nfilename=dat-5000.zip\r\nfilepath=/pub/antivirus/datfiles/4.x/\r\n"
                     "[SuperDat-IA32]\r\nDATVersion=" +
                         datVersion + "\r\nEngineVersion=4400\r\n[Signed]\r\nZipSHA256=" + digest +
                         "\r\nZipSize=" + std::to_string(zipBytes.size()) +
                         "\r\nExpires=2099-01-01T00:00:00Z\r\n");
    vakdune::test::TestCertificates::instance().signDetached(
        path, path + ".sig", vakdune::test::TestCertificates::Kind::Signer);
  }

  bool requireSignatures = false;
  // The top-level files of the work folder, to see what a step left behind.
  [[nodiscard]] std::set<std::string> workFiles() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
      // The activity log is written by every connection attempt, and is meant to stay.
      if (entry.is_regular_file() && entry.path().filename() != "断点续传日志.log") {
        names.insert(entry.path().filename().string());
      }
    }
    return names;
  }

  const std::string zipBytes = definitionZip();
  // Changes the settings startWindow builds.
  std::function<void(Settings&)> adjustSettings;
  ScriptedDialogs dialogs;
  app::JobOptions jobOptions;
  std::vector<std::string> startedPackages;
  std::unique_ptr<TForm1> form;
};

TEST_F(DownloadWindow, StartUpShowsTheVersionsAndLeavesNoDescriptorBehind) {
  startWindow();
  EXPECT_EQ(form->caption(), "Vakdune病毒库版本：5000杀毒引擎版本：4400");
  EXPECT_FALSE(std::filesystem::exists(work.file("update.ini")));
  EXPECT_TRUE(statusLines().contains("Transfer complete"));
  EXPECT_TRUE(dialogs.shown().empty());
  // The activity log: the store's first empty line, then the connection entry in GBK.
  const std::string log = work.read("断点续传日志.log");
  const std::string entry = " -> \xd3\xc3\xbb\xa7\xc3\xfb\xa3\xba"
                            "anonymous\xc3\xdc\xc2\xeb\xa3\xbb*****\xb6\xcb\xbf\xda:" +
                            std::to_string(port) +
                            "\xc4\xbf\xc2\xbc:/pub/antivirus/datfiles/4.x\r\n";
  ASSERT_EQ(log.size(), 2 + 19 + entry.size()) << log;
  EXPECT_EQ(log.substr(0, 2), "\r\n");
  EXPECT_EQ(log.substr(21), entry);
}

// What a crash left of a switch after the new a.dat had moved in: the old one waits in the
// folder of the engine folder's job folder that `oldFileFolder` names ("staging" where
// names were swapped, "backup" where they could not be), and the journal says the switch
// was running.
void leaveInterruptedSwitch(const std::string& engine, const std::string& oldFileFolder) {
  const std::string job = engine + "/.vakdune/";
  std::filesystem::create_directories(job + oldFileFolder);
  vakdune::test::writeFile(engine + "/a.dat", "new");
  vakdune::test::writeFile(job + oldFileFolder + "/a.dat", "old");
  struct stat st {};
  ASSERT_EQ(::lstat((engine + "/a.dat").c_str(), &st), 0);
  vakdune::test::writeFile(job + "journal", "vakdune-install-journal 2\nstate switching\nfile " +
                                                std::to_string(st.st_ino) + " a.dat\nend\n");
}

// A crash left a switch half done: the start-up puts the old file back before it fetches
// the descriptor, and says so in the status list.
TEST_F(DownloadWindow, StartUpRollsBackAnInstallationACrashInterrupted) {
  const std::string engine = work.file("Engine");
  leaveInterruptedSwitch(engine, "staging");

  startWindow({}, engine);

  EXPECT_EQ(work.read("Engine/a.dat"), "old");
  for (const char* name : {"backup", "staging", "journal"}) {
    EXPECT_FALSE(std::filesystem::exists(engine + "/.vakdune/" + name)) << name;
  }
  const QStringList lines = statusLines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.front(),
            QStringLiteral("A previous installation was interrupted and has been rolled back"));
  EXPECT_TRUE(lines.contains("Transfer complete"));
}

// The journal of a job that another process is running is not an interrupted one: the
// start-up leaves it alone, and the first download, once it holds the lock, settles what
// that job left behind.
TEST_F(DownloadWindow, SettlesAnInterruptedInstallationOnlyUnderTheJobLock) {
  const std::string engine = work.file("Engine");
  leaveInterruptedSwitch(engine, "backup");
  auto other = std::make_unique<JobLock>(engine + "/.vakdune/update.lock");
  ASSERT_TRUE(other->acquire(JobLock::Wait::No));

  startWindow({}, engine);
  EXPECT_EQ(work.read("Engine/a.dat"), "new");
  EXPECT_TRUE(std::filesystem::exists(engine + "/.vakdune/journal"));
  const QString rolledBack =
      QStringLiteral("A previous installation was interrupted and has been rolled back");
  EXPECT_FALSE(statusLines().contains(rolledBack));

  // The other job died without finishing.
  other.reset();
  clickDownload(QStringLiteral("zip文件"));
  EXPECT_EQ(work.read("Engine/a.dat"), "old");
  EXPECT_FALSE(std::filesystem::exists(engine + "/.vakdune/journal"));
  EXPECT_TRUE(statusLines().contains(rolledBack));
}

// Settings that name no engine folder: the window says so in an error box when it starts
// and at every "下载(&D)", and installs nothing.
TEST_F(DownloadWindow, AnEmptyEngineFolderSettingIsShownAndNothingIsInstalled) {
  const std::string error = "设置有误：病毒库文件夹（EngineFolder）为空。";
  startWindow({}, std::string());
  ASSERT_EQ(dialogs.shown().size(), 1U);
  EXPECT_EQ(dialogs.shown()[0].message.text, error);
  EXPECT_EQ(form->caption(), "Vakdune病毒库版本：5000杀毒引擎版本：4400");

  dialogs.clear();
  clickDownload(QStringLiteral("zip文件"));
  ASSERT_EQ(dialogs.shown().size(), 1U);
  EXPECT_EQ(dialogs.shown()[0].message.text, error);
  EXPECT_FALSE(std::filesystem::exists(work.file("dat-5000.zip")));
  EXPECT_FALSE(installed());
}

// A signed set older than the installed one: the window asks in Chinese, and No installs
// nothing; Yes installs it.
TEST_F(DownloadWindow, AnOlderSignedSetIsInstalledOnlyWhenTheUserSaysSo) {
  requireSignatures = true;
  publishSigned("1000");
  std::filesystem::create_directories(work.path() / "Engine/.vakdune");
  work.write("Engine/.vakdune/installed.ini", "[Installed]\nDATVersion=9999\nEngineVersion=4400\n");
  startWindow();
  EXPECT_EQ(form->caption(), "Vakdune病毒库版本：1000杀毒引擎版本：4400");

  dialogs.answer(DialogButton::No);
  clickDownload(QStringLiteral("zip文件"));
  ASSERT_EQ(dialogs.shown().size(), 1U);
  EXPECT_EQ(dialogs.shown()[0].message.text,
            "更新的病毒库版本1000低于已安装的版本9999。\n是否仍然安装较旧的版本？");
  EXPECT_FALSE(installed());
  EXPECT_TRUE(statusLines().contains(QStringLiteral(
      "The update was refused: its definition version 1000 is older than the installed version "
      "9999")));
  EXPECT_EQ(work.read("Engine/.vakdune/installed.ini"),
            "[Installed]\nDATVersion=9999\nEngineVersion=4400\n");

  dialogs.clear();
  dialogs.answer(DialogButton::Yes);
  clickDownload(QStringLiteral("zip文件"));
  EXPECT_TRUE(installed());
}

// A descriptor the signing rules refuse leaves the versions empty, says why in the status
// list, and "下载(&D)" fetches nothing.
TEST_F(DownloadWindow, AnUnsignedDescriptorIsRefusedWhenSignaturesAreRequired) {
  requireSignatures = true;
  startWindow();
  EXPECT_EQ(form->caption(), "Vakdune病毒库版本：杀毒引擎版本：");
  EXPECT_TRUE(statusLines().contains(
      QStringLiteral("The update descriptor was refused: it is not signed (no update.ini.sig)")));
  EXPECT_TRUE(dialogs.shown().empty());
  clickDownload(QStringLiteral("zip文件"));
  EXPECT_FALSE(std::filesystem::exists(work.file("dat-5000.zip")));
  EXPECT_FALSE(installed());
}

// The zip is installed into the engine folder; the package, for any other text, started.
TEST_F(DownloadWindow, ComboTextChoosesWhatIsFetched) {
  startWindow();
  const struct {
    const char* combo;
    bool zip;
  } cases[] = {{"zip文件", true}, {"exe文件", false}, {"typed by hand", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.combo);
    std::filesystem::remove_all(work.file("Engine"));
    startedPackages.clear();
    dialogs.clear();
    clickDownload(QString::fromUtf8(c.combo));
    EXPECT_EQ(installed(), c.zip);
    EXPECT_EQ(startedPackages, c.zip ? std::vector<std::string>{}
                                     : std::vector<std::string>{patternBytes(kPackageSize, 5)});
    EXPECT_EQ(form->statusText(), "更新完成！病毒库版本：5000杀毒引擎版本：4400");
    EXPECT_EQ(dialogs.shown().size(), c.zip ? 1U : 0U); // the success message
  }
  EXPECT_TRUE(child<QPushButton>("Button1").isEnabled());
}

TEST_F(DownloadWindow, ExistingFileIsResumedFetchedAnewOrLeftAlone) {
  startWindow();
  const std::string whole = patternBytes(kPackageSize, 5);
  const struct {
    DialogButton answer;
    std::string before;
    std::optional<std::string> started;
  } cases[] = {
      {DialogButton::Yes, whole.substr(0, 12345), whole},
      {DialogButton::No, std::string(80000, 'x'), whole},
      {DialogButton::Cancel, "partial", std::nullopt},
  };
  for (const auto& c : cases) {
    work.write("sdat5000.exe", c.before);
    dialogs.clear();
    startedPackages.clear();
    const int linesBefore = static_cast<int>(statusLines().size());
    dialogs.answer(c.answer);
    clickDownload(QStringLiteral("exe文件"));
    ASSERT_EQ(dialogs.shown().size(), 1U);
    EXPECT_EQ(dialogs.shown()[0].message.text, "文件已经存在，是否续传？");
    if (c.started) {
      EXPECT_EQ(startedPackages, std::vector<std::string>{*c.started});
    } else {
      EXPECT_TRUE(startedPackages.empty());
      EXPECT_EQ(work.read("sdat5000.exe"), c.before);
    }
    EXPECT_EQ(statusLines().size() == linesBefore, c.answer == DialogButton::Cancel);
  }
}

TEST_F(DownloadWindow, AbortStopsTheTransferAndALaterResumeCompletesIt) {
  startWindow();
  bool downloadRefusedMeanwhile = false;
  bool othersUsableMeanwhile = false;
  // Abort is clicked as soon as the first block of the zip is in its file. The progress bar
  // alone does not tell: until the zip's transfer begins it still shows the descriptor's.
  bool clicked = false;
  QTimer look;
  look.setInterval(0);
  const auto zipHasArrived = [this] {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(work.file("dat-5000.zip"), error);
    return !error && size > 0 && form->progressPosition() > 0;
  };
  const QMetaObject::Connection watch = QObject::connect(&look, &QTimer::timeout, form.get(), [&] {
    if (clicked || !zipHasArrived()) {
      return;
    }
    clicked = true;
    downloadRefusedMeanwhile = !child<QPushButton>("Button1").isEnabled();
    othersUsableMeanwhile =
        child<QPushButton>("Button2").isEnabled() && child<QPushButton>("Button3").isEnabled();
    child<QPushButton>("Button2").click();
  });
  look.start();
  const qsizetype linesBefore = statusLines().size();
  clickDownload(QStringLiteral("zip文件"));
  QObject::disconnect(watch);
  ASSERT_TRUE(clicked);
  EXPECT_TRUE(downloadRefusedMeanwhile);
  EXPECT_TRUE(othersUsableMeanwhile);
  const std::string part = work.read("dat-5000.zip");
  EXPECT_GT(part.size(), 0U);
  EXPECT_LT(part.size(), kZipSize);
  EXPECT_EQ(part.size() % 32768, 0U);
  EXPECT_EQ(part, zipBytes.substr(0, part.size()));
  EXPECT_FALSE(installed());
  // Nothing moves any more: no rate or time left stands; the label keeps its count.
  EXPECT_EQ(form->statusText(), "");
  EXPECT_TRUE(form->progressText().starts_with("下载进度:")) << form->progressText();
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_TRUE(statusLines().mid(linesBefore).contains("Transfer complete"));

  dialogs.answer(DialogButton::Yes);
  clickDownload(QStringLiteral("zip文件"));
  EXPECT_TRUE(installed());
  EXPECT_FALSE(std::filesystem::exists(work.file("dat-5000.zip")));
  EXPECT_TRUE(child<QPushButton>("Button1").isEnabled());
}

// The server sends part of the zip and then nothing for longer than the read time limit.
// Abort, Exit and the close box act on that wait at once, not at a next block that never
// comes: the window answers during the wait, nothing is installed, the part stays for the
// resume question of the next download, and no error is shown; Exit and the close box
// then close the window.
TEST_F(DownloadWindow, AbortAndCloseEndAStalledReadAtOnce) {
  const struct {
    const char* name;
    const char* button; // none: the close box
    bool closes;
  } cases[] = {
      {"Abort", "Button2", false}, {"Exit", "Button3", true}, {"the close box", nullptr, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(work.file("dat-5000.zip"));
    TempFolder scripts("window-stall");
    const test::ScriptedHttpServer stalling(
        scripts,
        "[" + test::httpFileSteps(kDescriptor) +
            R"(, [["request"], ["send", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"],)"
            R"( ["pattern", 40000], ["sleep", 90]]])");
    startWindow("127.0.0.1:" + std::to_string(stalling.port()), {}, [](Settings& settings) {
      settings.updateServerScheme = UpdateServerScheme::Http;
      settings.readTimeoutSeconds = 60;
    });
    form->show();
    dialogs.clear();
    // Clicked from inside the stalled read, once the window shows the part that came.
    bool clicked = false;
    std::chrono::steady_clock::time_point clickedAt;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, form.get(), [&] {
      if (clicked || work.read("dat-5000.zip").size() < 40000 || form->progressPosition() == 0) {
        return;
      }
      clicked = true;
      clickedAt = std::chrono::steady_clock::now();
      if (c.button != nullptr) {
        child<QPushButton>(c.button).click();
      } else {
        form->close();
      }
    });
    look.start();
    clickDownload(QStringLiteral("zip文件"));
    for (int round = 0; round < 100 && form->isVisible() && c.closes; ++round) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10); // the queued close
    }
    look.stop();
    ASSERT_TRUE(clicked);
    // Far below the minute the read would otherwise have waited.
    EXPECT_LT(std::chrono::steady_clock::now() - clickedAt, 5s);
    EXPECT_EQ(form->isVisible(), !c.closes);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_FALSE(installed());
    const std::string part = work.read("dat-5000.zip");
    EXPECT_GT(part.size(), 0U);
    EXPECT_EQ(part, patternBytes(part.size()));
    EXPECT_TRUE(std::filesystem::exists(work.file("dat-5000.zip.resume")));
    if (!c.closes) {
      EXPECT_TRUE(child<QPushButton>("Button1").isEnabled());
      dialogs.answer(DialogButton::Cancel);
      clickDownload(QStringLiteral("zip文件"));
      ASSERT_EQ(dialogs.shown().size(), 1U);
      EXPECT_EQ(dialogs.shown()[0].message.text, "文件已经存在，是否续传？");
    }
  }
}

TEST_F(DownloadWindow, ErrorsOfTheDownloadReachTheDefaultErrorBox) {
  startWindow();
  vendor.write(std::string(kFolder) + "update.ini", "");
  std::filesystem::remove(vendor.path() / kFolder / "sdat5000.exe");
  clickDownload(QStringLiteral("exe文件"));
  ASSERT_EQ(dialogs.shown().size(), 1U);
  const MessageRequest& missing = dialogs.shown()[0].message;
  EXPECT_EQ(missing.icon, DialogIcon::Error);
  EXPECT_EQ(missing.caption, "Vakdune");
  EXPECT_NE(missing.text.find("No such file"), std::string::npos) << missing.text;
  EXPECT_TRUE(child<QPushButton>("Button1").isEnabled());

  // A file some other download holds open.
  work.write("dat-5000.zip", "held");
  const FileStream holder(work.file("dat-5000.zip"), FileStream::Mode::OpenExisting,
                          FileAccess::ReadWrite, FileShare::None);
  dialogs.clear();
  dialogs.answer(DialogButton::Yes);
  clickDownload(QStringLiteral("zip文件"));
  ASSERT_EQ(dialogs.shown().size(), 2U);
  EXPECT_TRUE(dialogs.shown()[1].message.text.starts_with("Cannot open file \"" +
                                                          work.file("dat-5000.zip") + "\""))
      << dialogs.shown()[1].message.text;
  EXPECT_EQ(work.read("dat-5000.zip"), "held");
}

TEST_F(DownloadWindow, MissingFolderAtStartUpIsShownAndTheCaptionStaysDesigned) {
  std::filesystem::remove_all(vendor.path() / kFolder);
  startWindow();
  EXPECT_EQ(form->caption(), "Vakdune");
  ASSERT_EQ(dialogs.shown().size(), 1U);
  EXPECT_EQ(dialogs.shown()[0].message.caption, "Vakdune");
  EXPECT_EQ(dialogs.shown()[0].message.icon, DialogIcon::None);
}

TEST_F(DownloadWindow, NoServerAtStartUpLeavesTheVersionLabelsEmptyAndQuiet) {
  server.reset();
  port = vakdune::test::freeLoopbackPort();
  startWindow();
  EXPECT_EQ(form->caption(), "Vakdune病毒库版本：杀毒引擎版本：");
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_FALSE(statusLines().isEmpty());
}

TEST_F(DownloadWindow, BadDescriptorsGiveEmptyOrCutValuesAndNothingBreaks) {
  const std::string overlong(3000, '9');
  const struct {
    std::string descriptor;
    std::string caption;
  } cases[] = {
      {"no sections at all", "Vakdune病毒库版本：杀毒引擎版本："},
      {"[SuperDat-IA32]\r\nDATVersion=" + overlong + "\r\n",
       "Vakdune病毒库版本：" + overlong.substr(0, 2047) + "杀毒引擎版本："},
      // Bytes the code page has no character for are decoded as the code page does.
      {"[SuperDat-IA32]\r\nDATVersion=\xb0\xa1\x80\xff\r\nEngineVersion=\xff\r\n",
       "Vakdune病毒库版本：啊" + codepage::cp936ToUtf8("\x80\xff") + "杀毒引擎版本：" +
           codepage::cp936ToUtf8("\xff")},
      {std::string("\0\0\0[zip\r\n=\r\n[\0", 14), "Vakdune病毒库版本：杀毒引擎版本："},
  };
  for (const auto& c : cases) {
    vendor.write(std::string(kFolder) + "update.ini", c.descriptor);
    dialogs.clear();
    startWindow();
    EXPECT_EQ(form->caption(), c.caption);
    EXPECT_TRUE(dialogs.shown().empty());
  }
  // Without a zip section the address names the server alone: the connection step finds
  // no host and the download ends quietly, installing nothing.
  clickDownload(QStringLiteral("zip文件"));
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_FALSE(std::filesystem::exists(work.file("Engine/avvscan.dat")));
}

// The server on ::1, named in brackets by the host setting.
TEST_F(DownloadWindow, AnIpv6ServerInBracketsServesTheDescriptorAndTheDownload) {
  server = std::make_unique<FtpServer>(vendor.path().string(), FtpServer::Options{"::1", false});
  startWindow(server->authority());
  EXPECT_EQ(form->caption(), "Vakdune病毒库版本：5000杀毒引擎版本：4400");
  EXPECT_TRUE(statusLines().contains("Connecting to ::1."));
  clickDownload("zip文件");
  EXPECT_TRUE(installed());
}

// A server that takes the connection and never greets: the window is there and answers
// while the fetch waits, "下载(&D)" is disabled, and Exit ends the wait at once.
TEST_F(DownloadWindow, ExitDuringTheStartUpFetchClosesTheWindowAtOnce) {
  server.reset();
  const net::Socket silent = net::Socket::listen({"127.0.0.1", 0}, 4);
  Settings settings;
  settings.updateServerHost = "127.0.0.1:" + std::to_string(silent.localAddress().port);
  settings.connectTimeoutSeconds = 30;
  settings.readTimeoutSeconds = 60;
  form = std::make_unique<TForm1>(dialogs, settings);
  form->show();
  EXPECT_TRUE(form->isFetchingDescriptor());
  EXPECT_FALSE(child<QPushButton>("Button1").isEnabled());

  // Seen from inside the fetch's wait, as a user sees the window.
  bool sawWaitingWindow = false;
  std::chrono::steady_clock::time_point exitClicked;
  QTimer look;
  look.setInterval(20);
  QObject::connect(&look, &QTimer::timeout, form.get(), [&] {
    if (sawWaitingWindow || !statusLines().contains("Connected.")) {
      return;
    }
    sawWaitingWindow = true;
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isFetchingDescriptor());
    EXPECT_FALSE(child<QPushButton>("Button1").isEnabled());
    exitClicked = std::chrono::steady_clock::now();
    child<QPushButton>("Button3").click();
  });
  look.start();
  const auto started = std::chrono::steady_clock::now();
  while (form->isVisible() && std::chrono::steady_clock::now() - started < 90s) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ASSERT_TRUE(sawWaitingWindow);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->isFetchingDescriptor());
  // Far below the read limit of 60 s the wait would otherwise have run into.
  EXPECT_LT(std::chrono::steady_clock::now() - exitClicked, 5s);
  EXPECT_TRUE(dialogs.shown().empty());
}

// A server that cannot be reached, a refused login and a failed TLS check end quietly, as
// before, but the last status line names the cause, at start-up and at "下载(&D)"; no empty
// file is left behind for the next download to offer to resume, and a part that was there
// before is not touched.
TEST_F(DownloadWindow, FailuresToConnectNameTheirCauseAndLeaveNoEmptyFile) {
  using vakdune::test::FtpsServer;
  using vakdune::test::TestCertificates;
  const TestCertificates& certificates = TestCertificates::instance();
  const FtpsServer tlsServer(vendor.path().string(),
                             certificates.certificateFile(TestCertificates::Kind::Good),
                             certificates.keyFile(TestCertificates::Kind::Good));
  const std::string loopback = "127.0.0.1:";
  const struct {
    const char* name;
    std::string host;
    bool tls;
    std::string cause;
  } cases[] = {
      {"refused", loopback + std::to_string(vakdune::test::freeLoopbackPort()), false,
       "Connection refused."},
      {"login", "nobody:wrong@" + loopback + std::to_string(port), false, "Authentication failed."},
      {"tls", loopback + std::to_string(tlsServer.port()), true,
       "TLS handshake failed: certificate issuer is not trusted"},
      {"host", "no-such-host.invalid:2121", false, "Host not found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form.reset();
    dialogs.clear();
    adjustSettings = [&c](Settings& settings) {
      settings.ftpTls = c.tls ? FtpTls::Required : FtpTls::Off;
    };
    const std::set<std::string> before = workFiles();
    startWindow(c.host);
    ASSERT_FALSE(statusLines().isEmpty());
    EXPECT_TRUE(statusLines().last().contains(QString::fromStdString(c.cause)))
        << statusLines().last().toStdString();
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(workFiles(), before);

    // With nothing known of the update set, the address ends at the host, which names the
    // local file.
    const std::string partName =
        app::FileNameFromAddress(app::UpdateServerAddress("ftp", c.host, ""));
    clickDownload(QStringLiteral("zip文件"));
    EXPECT_TRUE(statusLines().last().contains(QString::fromStdString(c.cause)))
        << statusLines().last().toStdString();
    EXPECT_EQ(workFiles(), before);

    work.write(partName, "part");
    dialogs.answer(DialogButton::Yes);
    clickDownload(QStringLiteral("zip文件"));
    EXPECT_EQ(work.read(partName), "part");
    std::filesystem::remove(work.file(partName));
  }
}

} // namespace
