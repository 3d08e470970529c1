/*
 * Checks how ZipInstaller turns a downloaded zip in the working folder into files in the engine
 * folder, reporting through a recorded view, scripted dialogs and an extraction progress window.
 * The fixture builds stored zips in memory, and two helpers write them or flip one byte to break a
 * CRC-32. A good zip is extracted and deleted. A zip that is itself damaged is renamed to
 * "<zip>.bad". A failed or cancelled entry keeps the zip and lets nothing of the set reach the
 * engine folder.
 */
#include "app/install/ZipInstaller.h"

#include "RecordingExtractionView.h"
#include "RecordingView.h"
#include "app/AppTexts.h"
#include "app/install/ExtractionProgress.h"
#include "support/SameBytes.h"
#include "support/TempFolder.h"
#include "support/WorkingFolder.h"
#include "support/ZipFixtures.h"
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace vakdune;
using namespace vakdune::app;
using vakdune::test::patternBytes;
using vakdune::test::readFile;

namespace {

// Writes a zip whose entries are given as name and content, stored.
void makeZip(const std::string& path,
             const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<test::FixtureEntry> fixture;
  for (const auto& [name, content] : entries) {
    test::FixtureEntry entry;
    entry.name = name;
    entry.data = content;
    fixture.push_back(std::move(entry));
  }
  // Binary mode keeps the bytes as built, and the temporary stream is destroyed at the end of this
  // statement, so the file is complete before an installer reads it.
  std::ofstream(path, std::ios::binary) << test::buildZip(fixture);
}

// Changes one byte of a stored entry's data, so that its CRC-32 no longer fits.
void corruptFirstEntryData(const std::string& path, size_t dataOffset) {
  // Opening for both reading and writing rewrites the byte in place without truncating the file.
  // XOR with 0x55 always changes a byte, e.g. '0' (0x30) becomes 0x65.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(static_cast<std::streamoff>(dataOffset));
  char byte = 0;
  file.read(&byte, 1);
  file.seekp(static_cast<std::streamoff>(dataOffset));
  byte = static_cast<char>(byte ^ 0x55);
  file.write(&byte, 1);
}

// An installation into an engine folder below a working folder of its own, with the
// extraction progress window's handlers following the installer.
class ZipInstallerTest : public ::testing::Test {
protected:
  // Members are built in declaration order, so folder_ exists before working_ takes its path and
  // before installer_ gets engine(). The tests' bare names such as "dat-5000.zip" refer to files
  // in that folder.
  ZipInstallerTest() : working_(folder_.path()) {
    info_.ZipName = "dat-5000.zip";
    info_.DatVersionValue = "5000";
    info_.EngineVersionValue = "4.4.0";
    // The window's handlers must be attached before any install call, or the window would record
    // nothing. installer_ is already built when the constructor body runs.
    progress_.follow(installer_);
  }

  // With no name this yields the engine folder itself with a trailing separator;
  // engine("avvscan.dat") yields the file below it.
  [[nodiscard]] std::string engine(const std::string& name = {}) const {
    return (folder_.path() / "Common Files" / "Engine" / name).string();
  }
  [[nodiscard]] std::string completion() const {
    // The version parts repeat DatVersionValue "5000" and EngineVersionValue "4.4.0" set in the
    // constructor, so a change there must be made here too.
    return std::string(texts::kCompletionPrefix) + "5000杀毒引擎版本：4.4.0";
  }

  test::TempFolder folder_{"install"};
  test::WorkingFolder working_;
  UpdateInfo info_;
  RecordingView view_;
  ScriptedDialogs dialogs_;
  RecordingExtractionView window_;
  ExtractionProgress progress_{window_};
  ZipInstaller installer_{view_, dialogs_, engine()};
};

TEST_F(ZipInstallerTest, ExtractsTheZipIntoTheEngineFolderAndReportsSuccess) {
  makeZip("dat-5000.zip", {{"avvscan.dat", "scan"}, {"sub/names.dat", "names"}});
  std::filesystem::create_directories(engine());
  // An older file with the same name shows that extraction overwrites what the engine folder
  // holds.
  std::ofstream(engine("avvscan.dat")) << "old definitions";

  const JobResult result = installer_.install("dat-5000.zip", info_);

  EXPECT_EQ(result.outcome, Outcome::Installed);
  EXPECT_EQ(result.reason, completion());
  EXPECT_EQ(readFile(engine("avvscan.dat")), "scan");
  EXPECT_EQ(readFile(engine("sub/names.dat")), "names");
  EXPECT_FALSE(std::filesystem::exists("dat-5000.zip"));
  EXPECT_EQ(view_.statusPanel, completion());
  EXPECT_EQ(dialogs_.messageTexts(),
            std::vector<std::string>{std::string(texts::kUpgradeSucceeded)});
  EXPECT_EQ(dialogs_.shown().front().message.caption, "Vakdune");
  EXPECT_EQ(window_.shownCount, 1);
  EXPECT_FALSE(window_.visible);
  EXPECT_EQ(window_.caption, texts::kExtractionCaption);
  EXPECT_EQ(window_.overall, 100);
  // The last label names the last entry, and its '/' is shown as a backslash.
  EXPECT_EQ(window_.labels.back(), "更新杀毒软件病毒库sub\\names.dat");
}

TEST_F(ZipInstallerTest, AFileThatIsNoArchiveIsSetAsideAndBothErrorsAreShown) {
  std::ofstream("dat-5000.zip") << "this is not a zip archive";
  const JobResult result = installer_.install("dat-5000.zip", info_);

  EXPECT_EQ(result.outcome, Outcome::InstallationFailed);
  const std::vector<std::string> expected = {
      std::string(texts::kCannotOpenArchive),
      "Archiver: Archive is not open - Native error: 00013."};
  EXPECT_EQ(dialogs_.messageTexts(), expected);
  EXPECT_EQ(dialogs_.shown()[0].message.caption, "Error");
  EXPECT_EQ(dialogs_.shown()[1].message.caption, "Vakdune");
  EXPECT_FALSE(std::filesystem::exists("dat-5000.zip"));
  // The bytes are kept under the ".bad" name rather than deleted.
  EXPECT_EQ(readFile("dat-5000.zip.bad"), "this is not a zip archive");
  EXPECT_EQ(view_.statusPanel, texts::kInstalling);
}

TEST_F(ZipInstallerTest, AnEntryThatFailsItsCheckLeavesTheUpdateIncomplete) {
  makeZip("dat-5000.zip", {{"bad.dat", "0123456789"}, {"good.dat", "fine"}});
  // The first local header is 30 bytes plus the 7-byte name; its data follows.
  corruptFirstEntryData("dat-5000.zip", 30 + 7);
  // Even when the user answers Ignore to the entry's error, the installation fails and "good.dat"
  // is kept out too.
  dialogs_.answer(DialogButton::Ignore);

  const JobResult result = installer_.install("dat-5000.zip", info_);

  EXPECT_EQ(result.outcome, Outcome::InstallationFailed);
  EXPECT_FALSE(std::filesystem::exists(engine("bad.dat")));
  // Nothing of an incomplete set reaches the engine folder.
  EXPECT_FALSE(std::filesystem::exists(engine("good.dat")));
  EXPECT_EQ(view_.statusPanel, texts::kUpdateIncomplete);
  const auto texts = dialogs_.messageTexts();
  ASSERT_EQ(texts.size(), 2U);
  EXPECT_NE(texts[0].find("File processing error, possibly disk is full"), std::string::npos);
  EXPECT_EQ(texts[1], texts::kUpdateIncomplete);
}

// A zip that is itself at fault is set aside as "<zip>.bad", replacing an older one, so
// that the next run fetches it anew instead of failing on the same bytes for ever; the
// status list says so.
TEST_F(ZipInstallerTest, AZipThatIsItselfAtFaultIsSetAside) {
  const auto write = [](const std::vector<test::FixtureEntry>& entries) {
    std::ofstream("dat-5000.zip", std::ios::binary) << test::buildZip(entries);
  };
  // The method and version fields let a case write entries the installer's reader does not handle.
  const auto entry = [](const char* name, const char* data, uint16_t method, uint16_t version) {
    test::FixtureEntry made;
    made.name = name;
    made.data = data;
    made.method = method;
    made.version = version;
    return made;
  };
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"no archive at all", [] { std::ofstream("dat-5000.zip") << "PK\x03\x04 no zip"; }},
      {"an entry that fails its CRC-32",
       [] {
         makeZip("dat-5000.zip", {{"bad.dat", "0123456789"}, {"good.dat", "fine"}});
         corruptFirstEntryData("dat-5000.zip", 30 + 7);
       }},
      {"an entry compressed with Deflate64", [&] { write({entry("a.dat", "data", 9, 21)}); }},
      {"an entry of a method this reader lacks", [&] { write({entry("a.dat", "data", 14, 63)}); }},
      // Its directory is gone: the entries before the cut alone would pass their checks.
      {"a zip cut short",
       [] {
         makeZip("dat-5000.zip", {{"a.dat", "first"}, {"b.dat", patternBytes(50000)}});
         // Cutting at 30000 bytes falls inside the 50000 bytes of "b.dat", so the central
         // directory at the end is lost.
         std::filesystem::resize_file("dat-5000.zip", 30000);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The dialogs and status lines are cleared so that each case is judged alone. A fresh older
    // ".bad" file shows that the new one replaces it.
    dialogs_.clear();
    view_.statusLines.clear();
    std::ofstream("dat-5000.zip.bad") << "an older damaged zip";
    c.make();
    // The bytes are captured before the install, because the installer moves the file away.
    const std::string bytes = readFile("dat-5000.zip");

    const JobResult result = installer_.install("dat-5000.zip", info_);

    EXPECT_EQ(result.outcome, Outcome::InstallationFailed);
    EXPECT_FALSE(std::filesystem::exists("dat-5000.zip"));
    EXPECT_TRUE(test::sameBytes(readFile("dat-5000.zip.bad"), bytes));
    EXPECT_EQ(view_.statusLines,
              std::vector<std::string>{"The downloaded file is damaged; it was set aside as "
                                       "\"dat-5000.zip.bad\" so that the next download fetches "
                                       "it anew."});
    EXPECT_FALSE(std::filesystem::exists(engine("a.dat")));
  }
}

TEST_F(ZipInstallerTest, CancelInTheProgressWindowLeavesTheUpdateIncomplete) {
  makeZip("dat-5000.zip", {{"a.dat", "a"}, {"b.dat", "b"}, {"c.dat", "c"}});
  // A cancel flag already set before extraction is ignored. The cancel that counts comes at the
  // second event, before "c.dat" is written.
  window_.cancelled = true; // a click made before the extraction is forgotten
  window_.cancelAtEvent = 2;

  const JobResult result = installer_.install("dat-5000.zip", info_);

  EXPECT_EQ(result.outcome, Outcome::InstallationFailed);
  EXPECT_FALSE(std::filesystem::exists(engine("c.dat")));
  // A cancel does not mean the zip is at fault, so it stays in place and is not set aside.
  EXPECT_TRUE(std::filesystem::exists("dat-5000.zip"));
  EXPECT_FALSE(std::filesystem::exists("dat-5000.zip.bad"));
  EXPECT_FALSE(window_.visible);
  EXPECT_EQ(dialogs_.messageTexts(),
            std::vector<std::string>{std::string(texts::kUpdateIncomplete)});
}

// Nobody is asked for a password during an installation: the encrypted entry fails and
// the update is not complete.
TEST_F(ZipInstallerTest, AnEncryptedEntryLeavesTheUpdateIncompleteWithoutAskingForAPassword) {
  test::TempFolder scratch("encrypted");
  scratch.write("plain.dat", "plain");
  scratch.write("secret.dat", "secret");
  // The second zip call adds "secret.dat" to the same archive with a password, so only that entry
  // is encrypted.
  const test::CommandResult zipped =
      test::runCommand("cd " + test::shellQuote(scratch.path().string()) +
                       " && zip -q plain.zip plain.dat && zip -q -P password plain.zip secret.dat");
  // The test depends on the external zip command succeeding; without it the test stops here.
  ASSERT_EQ(zipped.status, 0);
  std::filesystem::copy_file(scratch.file("plain.zip"), "dat-5000.zip");

  const JobResult result = installer_.install("dat-5000.zip", info_);

  EXPECT_EQ(result.outcome, Outcome::InstallationFailed);
  EXPECT_FALSE(std::filesystem::exists(engine("secret.dat")));
  EXPECT_TRUE(std::filesystem::exists("dat-5000.zip"));
  EXPECT_FALSE(std::filesystem::exists("dat-5000.zip.bad"));
  EXPECT_EQ(view_.statusPanel, texts::kUpdateIncomplete);
  // An input dialog would be a password prompt, and none may appear.
  for (const auto& shown : dialogs_.shown()) {
    EXPECT_FALSE(shown.isInput);
  }
  EXPECT_EQ(dialogs_.messageTexts(),
            std::vector<std::string>{std::string(texts::kUpdateIncomplete)});
}

} // namespace
