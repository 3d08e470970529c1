/*
 * Drives UpdateInstaller::afterDownload against real files in a temporary working folder and
 * checks what reaches the engine folder and what stays behind. It also checks which dialogs and
 * status texts appear, and whether a package is verified and started. A zip is extracted while
 * ExtractionProgress drives RecordingProgressWindow, which can simulate a Cancel click at a chosen
 * event. A package goes through a PackageLauncher whose callbacks record into the fixture, with
 * trusted_ and publisher_ steering the verdict. dialogs_ supplies scripted answers to any question
 * the installer asks.
 */
#include "app/UpdateInstaller.h"

#include "RecordingView.h"
#include "app/AppTexts.h"
#include "app/ExtractionProgress.h"
#include "platform/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/WorkingFolder.h"
#include "support/ZipFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vakdune;
using namespace vakdune::app;
using vakdune::test::readFile;

namespace {

// Writes a zip whose entries are given as name and content, stored.
void makeZip(const std::string& path,
             const std::vector<std::pair<std::string, std::string>>& entries) {
  // Each pair becomes a FixtureEntry with only name and data set; the comment above says buildZip
  // stores them.
  std::vector<test::FixtureEntry> fixture;
  for (const auto& [name, content] : entries) {
    test::FixtureEntry entry;
    entry.name = name;
    entry.data = content;
    fixture.push_back(std::move(entry));
  }
  // Written in binary mode so the archive bytes are not altered by line-end translation.
  std::ofstream(path, std::ios::binary) << test::buildZip(fixture);
}

// Changes one byte of a stored entry's data, so that its CRC-32 no longer fits.
void corruptFirstEntryData(const std::string& path, size_t dataOffset) {
  // Opened for both reading and writing so only the one byte changes and the rest of the file
  // stays as it was.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(static_cast<std::streamoff>(dataOffset));
  char byte = 0;
  file.read(&byte, 1);
  file.seekp(static_cast<std::streamoff>(dataOffset));
  // XOR with 0x55 always gives a different byte, so the stored CRC-32 no longer matches.
  byte = static_cast<char>(byte ^ 0x55);
  file.write(&byte, 1);
}

// Records what the installer asks of the window instead of drawing it: visibility, caption, how
// often it was shown, both percentages and every file label.
class RecordingProgressWindow final : public ExtractionProgressView {
public:
  void showWindow(const std::string& caption) override {
    visible = true;
    this->caption = caption;
    ++shownCount;
  }
  void hideWindow() override { visible = false; }
  void setOverallProgress(int percent) override { overall = percent; }
  void setFileProgress(int percent) override { file = percent; }
  void setFileLabel(const std::string& text) override { labels.push_back(text); }
  [[nodiscard]] bool progressCancelled() const override { return cancelled; }
  void clearProgressCancelled() override { cancelled = false; }
  void processPendingEvents() override {
    // cancelAtEvent drops by one on each call; when it reaches zero, cancelled is set as if a
    // click had been queued during that event. At 0 or below it never fires.
    if (cancelAtEvent > 0 && --cancelAtEvent == 0) {
      cancelled = true;
    }
  }

  bool visible = false;
  int shownCount = 0;
  std::string caption;
  // -1 means the installer never set that percentage.
  int overall = -1;
  int file = -1;
  std::vector<std::string> labels;
  bool cancelled = false;
  int cancelAtEvent = 0; // >0: a click on Cancel arrives during that event
};

class UpdateInstallerTest : public ::testing::Test {
protected:
  // Members are built in declaration order, so folder_ exists before working_ receives its path,
  // and installer_ is built last.
  UpdateInstallerTest() : working_(folder_.path()) {
    info_.ZipName = "dat-5000.zip";
    info_.PackageName = "sdat5000.exe";
    info_.DatVersionValue = "5000";
    info_.EngineVersionValue = "4.4.0";
    // follow runs in the body, after installer_ and every other member is built, and connects the
    // window's progress to that installer.
    progress_.follow(installer_);
  }

  // With no name this gives the engine folder itself, which installer_ receives as its target
  // folder.
  [[nodiscard]] std::string engine(const std::string& name = {}) const {
    return (folder_.path() / "Common Files" / "Engine" / name).string();
  }
  // The status text expected after a successful install, built from info_'s versions 5000 and
  // 4.4.0.
  [[nodiscard]] std::string completion() const {
    return std::string(texts::kCompletionPrefix) + "5000杀毒引擎版本：4.4.0";
  }
  [[nodiscard]] std::vector<std::string> boxTexts() const {
    std::vector<std::string> texts;
    for (const auto& shown : dialogs_.shown()) {
      texts.push_back(shown.message.text);
    }
    return texts;
  }

  test::TempFolder folder_{"install"};
  test::WorkingFolder working_;
  UpdateInfo info_;
  RecordingView view_;
  ScriptedDialogs dialogs_;
  RecordingProgressWindow window_;
  ExtractionProgress progress_{window_};
  std::vector<std::string> started_;
  std::vector<std::string> verified_;
  std::vector<std::string> events_;
  // trusted_ and publisher_ decide the verdict of launcher().verify; tests change them between
  // calls to afterDownload.
  bool trusted_ = true;
  std::string publisher_ = "Vendor";
  std::vector<std::vector<std::string>> recorded_;
  // A signature check that, like the real one, accepts any publisher while the list is
  // empty and only the listed ones after.
  PackageLauncher launcher() {
    // trustedPublishers starts as Vendor. verify passes only when trusted_ is set and publisher_
    // is listed, or the list is empty, and its message depends on trusted_ alone.
    PackageLauncher launcher;
    launcher.verify = [this](const std::string& path, const std::vector<std::string>& list) {
      verified_.push_back(path);
      events_.emplace_back("verify package");
      const bool listed =
          list.empty() || std::find(list.begin(), list.end(), publisher_) != list.end();
      return PackageVerdict{trusted_ && listed, publisher_,
                            trusted_ ? "the publisher is not trusted" : "the file was changed"};
    };
    launcher.start = [this](const std::string& path) { started_.push_back(path); };
    launcher.recordPublishers = [this](const std::vector<std::string>& list) {
      recorded_.push_back(list);
    };
    launcher.trustedPublishers = {"Vendor"};
    return launcher;
  }
  // The last argument is a state-file path under folder_; the first-publisher test builds its own
  // installer without it.
  UpdateInstaller installer_{view_, dialogs_, engine(), launcher(),
                             (folder_.path() / "state" / "installed.ini").string()};
};

TEST_F(UpdateInstallerTest, ExtractsTheZipIntoTheEngineFolderAndReportsSuccess) {
  makeZip("dat-5000.zip", {{"avvscan.dat", "scan"}, {"sub/names.dat", "names"}});
  std::filesystem::create_directories(engine());
  std::ofstream(engine("avvscan.dat")) << "old definitions";

  installer_.afterDownload("dat-5000.zip", true, info_);

  EXPECT_EQ(readFile(engine("avvscan.dat")), "scan");
  EXPECT_EQ(readFile(engine("sub/names.dat")), "names");
  EXPECT_FALSE(std::filesystem::exists("dat-5000.zip"));
  EXPECT_EQ(view_.statusPanel, completion());
  EXPECT_EQ(boxTexts(), std::vector<std::string>{std::string(texts::kUpgradeSucceeded)});
  EXPECT_EQ(dialogs_.shown().front().message.caption, "Vakdune");
  EXPECT_EQ(window_.shownCount, 1);
  EXPECT_FALSE(window_.visible);
  EXPECT_EQ(window_.caption, texts::kExtractionCaption);
  EXPECT_EQ(window_.overall, 100);
  // The entry is stored as sub/names.dat, but the label shows the name with a backslash.
  EXPECT_EQ(window_.labels.back(), "更新杀毒软件病毒库sub\\names.dat");
  EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateInstallerTest, AnIncompleteTransferInstallsNothing) {
  makeZip("dat-5000.zip", {{"avvscan.dat", "scan"}});
  // With false as the second argument, nothing is extracted or deleted, no dialog appears and the
  // status panel stays empty.
  installer_.afterDownload("dat-5000.zip", false, info_);
  EXPECT_FALSE(std::filesystem::exists(engine("avvscan.dat")));
  EXPECT_TRUE(std::filesystem::exists("dat-5000.zip"));
  EXPECT_TRUE(dialogs_.shown().empty());
  EXPECT_EQ(view_.statusPanel, "");
}

TEST_F(UpdateInstallerTest, AFileThatIsNoArchiveIsKeptAndBothErrorsAreShown) {
  // Text that is not a zip brings two boxes, an Error box and then one with the product caption.
  // The file is kept, and the status stays at kInstalling because no completion follows.
  std::ofstream("dat-5000.zip") << "this is not a zip archive";
  installer_.afterDownload("dat-5000.zip", true, info_);

  const std::vector<std::string> expected = {
      std::string(texts::kCannotOpenArchive),
      "Archiver: Archive is not open - Native error: 00013."};
  EXPECT_EQ(boxTexts(), expected);
  EXPECT_EQ(dialogs_.shown()[0].message.caption, "Error");
  EXPECT_EQ(dialogs_.shown()[1].message.caption, "Vakdune");
  EXPECT_TRUE(std::filesystem::exists("dat-5000.zip"));
  EXPECT_EQ(view_.statusPanel, texts::kInstalling);
}

TEST_F(UpdateInstallerTest, AnEntryThatFailsItsCheckLeavesTheUpdateIncomplete) {
  makeZip("dat-5000.zip", {{"bad.dat", "0123456789"}, {"good.dat", "fine"}});
  // The first local header is 30 bytes plus the 7-byte name; its data follows.
  corruptFirstEntryData("dat-5000.zip", 30 + 7);
  // Ignore is scripted as the answer to the error box, so the installer goes past the bad entry;
  // the update still ends incomplete and the zip is kept.
  dialogs_.answer(DialogButton::Ignore);

  installer_.afterDownload("dat-5000.zip", true, info_);

  EXPECT_FALSE(std::filesystem::exists(engine("bad.dat")));
  // Nothing of an incomplete set reaches the engine folder.
  EXPECT_FALSE(std::filesystem::exists(engine("good.dat")));
  EXPECT_TRUE(std::filesystem::exists("dat-5000.zip"));
  EXPECT_EQ(view_.statusPanel, texts::kUpdateIncomplete);
  const auto texts = boxTexts();
  ASSERT_EQ(texts.size(), 2U);
  EXPECT_NE(texts[0].find("File processing error, possibly disk is full"), std::string::npos);
  EXPECT_EQ(texts[1], texts::kUpdateIncomplete);
}

TEST_F(UpdateInstallerTest, CancelInTheProgressWindowLeavesTheUpdateIncomplete) {
  makeZip("dat-5000.zip", {{"a.dat", "a"}, {"b.dat", "b"}, {"c.dat", "c"}});
  // The early cancelled flag must be cleared before extraction starts; cancelAtEvent 2 sets it
  // again during the second event, so c.dat never reaches the engine folder.
  window_.cancelled = true; // a click made before the extraction is forgotten
  window_.cancelAtEvent = 2;

  installer_.afterDownload("dat-5000.zip", true, info_);

  EXPECT_FALSE(std::filesystem::exists(engine("c.dat")));
  EXPECT_TRUE(std::filesystem::exists("dat-5000.zip"));
  EXPECT_FALSE(window_.visible);
  EXPECT_EQ(boxTexts(), std::vector<std::string>{std::string(texts::kUpdateIncomplete)});
}

TEST_F(UpdateInstallerTest, APackageIsStartedOnlyWhenItsSignatureIsTrusted) {
  // One fixture serves both passes; started_ and dialogs_ are cleared each time, but verified_
  // keeps growing, so only its last entry is checked.
  for (const bool trusted : {true, false}) {
    SCOPED_TRACE(trusted);
    started_.clear();
    dialogs_.clear();
    trusted_ = trusted;
    std::ofstream("sdat5000.exe") << "MZ";

    installer_.afterDownload("sdat5000.exe", true, info_);

    // verify and start receive the absolute path inside folder_, though afterDownload was given
    // only the file name.
    const std::string fullPath = (folder_.path() / "sdat5000.exe").string();
    EXPECT_EQ(verified_.back(), fullPath);
    EXPECT_EQ(started_, trusted ? std::vector<std::string>{fullPath} : std::vector<std::string>{});
    // A refused package is never reported as installed.
    EXPECT_EQ(view_.statusPanel, trusted ? completion() : texts::kPackageSignatureInvalid);
    EXPECT_EQ(boxTexts(),
              trusted ? std::vector<std::string>{}
                      : std::vector<std::string>{std::string(texts::kPackageSignatureInvalid)});
    if (!trusted) {
      EXPECT_EQ(dialogs_.shown().front().message.caption, "Error");
      EXPECT_EQ(view_.statusLines.back(), "the file was changed");
    }
    EXPECT_FALSE(std::filesystem::exists("sdat5000.exe"));
  }
}

// With no publisher trusted yet, the user decides on the first one; a Yes is kept, so a
// package of another publisher is refused afterwards.
TEST_F(UpdateInstallerTest, TheFirstPublisherIsTrustedOnlyWhenTheUserSaysSo) {
  // Each case starts with an empty trustedPublishers list and asks one Yes/No question, with No as
  // the escape button. Yes records Vendor through recordPublishers and starts the package; No
  // records nothing and starts nothing.
  const struct {
    DialogButton answer;
    bool started;
    std::vector<std::vector<std::string>> recorded;
    std::string status;
  } cases[] = {
      {DialogButton::Yes, true, {{"Vendor"}}, completion()},
      {DialogButton::No, false, {}, std::string(texts::kPackagePublisherDeclined)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Dialogs::buttonCaption(c.answer));
    PackageLauncher firstRun = launcher();
    firstRun.trustedPublishers.clear();
    started_.clear();
    recorded_.clear();
    dialogs_.clear();
    UpdateInstaller installer(view_, dialogs_, engine(), firstRun);
    publisher_ = "Vendor";
    std::ofstream("sdat5000.exe") << "MZ";
    dialogs_.answer(c.answer);

    installer.afterDownload("sdat5000.exe", true, info_);

    ASSERT_EQ(dialogs_.shown().size(), 1U);
    const MessageRequest& question = dialogs_.shown().front().message;
    EXPECT_EQ(question.text, std::string(texts::kTrustPublisherPrefix) + "Vendor" +
                                 std::string(texts::kTrustPublisherQuestion));
    EXPECT_EQ(question.buttons, (std::vector<DialogButton>{DialogButton::Yes, DialogButton::No}));
    EXPECT_EQ(question.escapeButton, DialogButton::No);
    EXPECT_EQ(started_.size(), c.started ? 1U : 0U);
    EXPECT_EQ(recorded_, c.recorded);
    EXPECT_EQ(view_.statusPanel, c.status);

    // The next package comes from someone else.
    publisher_ = "Someone Else";
    // After Yes the list holds Vendor, so Someone Else is refused. After No the list is still
    // empty, so the scripted Yes lets this package start.
    std::ofstream("sdat5000.exe") << "MZ";
    dialogs_.clear();
    dialogs_.answer(DialogButton::Yes);
    installer.afterDownload("sdat5000.exe", true, info_);
    const bool listSet = !c.recorded.empty();
    // Either way one package has started by now: 1 + 0 after Yes, 0 + 1 after No.
    EXPECT_EQ(started_.size(), (c.started ? 1U : 0U) + (listSet ? 0U : 1U));
    EXPECT_EQ(view_.statusPanel,
              listSet ? std::string(texts::kPackageSignatureInvalid) : completion());
  }
}

// A zip and a package lie in the working folder; each download installs only what it
// fetched, so a partial zip an aborted download left is not extracted after a package,
// and a package is not checked, deleted or started after a zip.
TEST_F(UpdateInstallerTest, OnlyTheFileJustFetchedIsInstalled) {
  // Both files are present before either call, so only the name passed to afterDownload decides
  // what is installed.
  std::ofstream("sdat5000.exe") << "MZ";
  makeZip("dat-5000.zip", {{"a.dat", "a"}});

  installer_.afterDownload("dat-5000.zip", true, info_);
  EXPECT_EQ(readFile(engine("a.dat")), "a");
  EXPECT_TRUE(verified_.empty());
  EXPECT_TRUE(std::filesystem::exists("sdat5000.exe"));

  // The text starts with the four bytes that open a zip local header, so it looks like the start
  // of a real archive.
  std::ofstream("dat-5000.zip") << "PK\x03\x04 the first bytes of an aborted download";
  installer_.afterDownload("sdat5000.exe", true, info_);
  EXPECT_EQ(started_.size(), 1U);
  EXPECT_FALSE(std::filesystem::exists("sdat5000.exe"));
  EXPECT_TRUE(std::filesystem::exists("dat-5000.zip"));
  // Only the zip's success box appears; a started package adds no box, as the signature test also
  // expects.
  EXPECT_EQ(boxTexts(), std::vector<std::string>{std::string(texts::kUpgradeSucceeded)});
  EXPECT_EQ(window_.shownCount, 1);
}

// Nobody is asked for a password during an installation: the encrypted entry fails and
// the update is not complete.
TEST_F(UpdateInstallerTest, AnEncryptedEntryLeavesTheUpdateIncompleteWithoutAskingForAPassword) {
  test::TempFolder scratch("encrypted");
  scratch.write("plain.dat", "plain");
  scratch.write("secret.dat", "secret");
  // The zip tool builds one archive holding a plain entry and, with -P, a password-protected one;
  // status 0 shows the command succeeded.
  const test::CommandResult zipped =
      test::runCommand("cd " + test::shellQuote(scratch.path().string()) +
                       " && zip -q plain.zip plain.dat && zip -q -P password plain.zip secret.dat");
  ASSERT_EQ(zipped.status, 0);
  std::filesystem::copy_file(scratch.file("plain.zip"), "dat-5000.zip");

  installer_.afterDownload("dat-5000.zip", true, info_);

  EXPECT_FALSE(std::filesystem::exists(engine("secret.dat")));
  EXPECT_TRUE(std::filesystem::exists("dat-5000.zip"));
  EXPECT_EQ(view_.statusPanel, texts::kUpdateIncomplete);
  for (const auto& shown : dialogs_.shown()) {
    // isInput would mark an input dialog such as a password prompt, and none may appear.
    EXPECT_FALSE(shown.isInput);
  }
  EXPECT_EQ(boxTexts(), std::vector<std::string>{std::string(texts::kUpdateIncomplete)});
}

TEST_F(UpdateInstallerTest, WithoutADescriptorThereIsNothingToInstall) {
  // An empty UpdateInfo names neither a zip nor a package, so update.ini is not extracted,
  // verified or deleted, and no dialog appears.
  info_ = UpdateInfo{};
  std::ofstream("update.ini") << "[zip]\n";
  installer_.afterDownload("update.ini", true, info_);
  EXPECT_TRUE(std::filesystem::exists("update.ini"));
  EXPECT_TRUE(dialogs_.shown().empty());
  EXPECT_TRUE(verified_.empty());
}

} // namespace
