#include "RecordingExtractionView.h"
#include "RecordingView.h"
#include "app/AppTexts.h"
#include "app/job/UpdateJob.h"
#include "platform/Fingerprint.h"
#include "support/FtpServer.h"
#include "support/TempFolder.h"
#include "support/TestCertificates.h"
#include "support/WorkingFolder.h"
#include "support/ZipFixtures.h"
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vakdune;
using namespace vakdune::app;
using vakdune::test::TempFolder;
using vakdune::test::TestCertificates;

namespace {

constexpr const char* kFolder = "pub/antivirus/datfiles/4.x/";
constexpr const char* kInstalled = "engine/.vakdune/installed.ini";

const std::string& definitions() {
  static const std::string bytes = test::patternBytes(100000);
  return bytes;
}

std::string sha256Of(const std::string& path) {
  return test::runCommand("openssl dgst -sha256 -r " + test::shellQuote(path)).output.substr(0, 64);
}

// A vendor's FTP server whose descriptor is signed with the openssl command by the test
// signer; the job requires that signer, trusts the test CA through TlsCaFile, and asks
// the user before it installs older versions, as the window does.
class SignedJobFixture {
public:
  SignedJobFixture() {
    std::filesystem::create_directories(vendor.path() / kFolder);
    test::FixtureEntry entry;
    entry.name = "avvscan.dat";
    entry.data = definitions();
    vendor.write(std::string(kFolder) + "dat-5000.zip", test::buildZip({entry}));
    const TestCertificates& certificates = TestCertificates::instance();
    settings.updateServerHost = server.authority();
    settings.engineFolder = work.file("engine");
    settings.tlsCaFile = certificates.caFile();
    settings.updateSigners = {
        *sha256FingerprintNamed(certificates.fingerprint(TestCertificates::Kind::Signer))};
    settings.signedUpdates = SignedUpdates::Required;
    options.earlierInstalledStatePath = work.file("state/installed.ini");
    options.downgrade = Downgrade::AskUser;
  }

  // Publishes a signed descriptor of that version for the zip on the server, whose
  // [Signed] size is `sizeChange` bytes off the zip's.
  void publish(const std::string& datVersion, int sizeChange = 0) const {
    const std::string zip = vendor.file(std::string(kFolder) + "dat-5000.zip");
    const std::string descriptor =
        "[zip]\r\nfilename=dat-5000.zip\r\nfilepath=/pub/antivirus/datfiles/4.x/\r\n"
        "[SuperDat-IA32]\r\nDATVersion=" +
        datVersion + "\r\nEngineVersion=4400\r\n[Signed]\r\nZipSHA256=" + sha256Of(zip) +
        "\r\nZipSize=" +
        std::to_string(static_cast<int64_t>(std::filesystem::file_size(zip)) + sizeChange) +
        "\r\nExpires=2099-01-01T00:00:00Z\r\n";
    const std::string path = vendor.write(std::string(kFolder) + "update.ini", descriptor);
    TestCertificates::instance().signDetached(path, path + ".sig", TestCertificates::Kind::Signer);
  }

  UpdateJob& job() {
    job_ =
        std::make_unique<UpdateJob>(UpdateJob::Views{view, extraction, dialogs}, settings, options);
    return *job_;
  }
  // What the window does: the descriptor at start-up, the download on a click.
  JobResult click() {
    UpdateJob& fresh = job();
    const std::optional<UpdateInfo> info = fresh.fetchDescriptor();
    EXPECT_TRUE(info);
    return fresh.download(Choice::Zip, info.value_or(UpdateInfo{}));
  }

  TempFolder vendor{"signed-vendor"};
  test::FtpServer server{vendor.path().string()};
  TempFolder work{"signed-job"};
  test::WorkingFolder inWork{work.path()};
  RecordingView view;
  RecordingExtractionView extraction;
  ScriptedDialogs dialogs;
  Settings settings;
  JobOptions options;

private:
  std::unique_ptr<UpdateJob> job_;
};

// In the window, older versions of a signed set are installed only when the user says
// Yes to the question; No installs nothing and leaves the recorded versions alone.
TEST(SignedUpdateJob, TheWindowAsksBeforeItInstallsOlderVersions) {
  SignedJobFixture f;
  f.publish("9999");
  ASSERT_EQ(f.click().outcome, Outcome::Installed);
  const std::string installed9999 = f.work.read(kInstalled);

  f.publish("1000");
  f.dialogs.clear();
  f.dialogs.answer(DialogButton::No);
  JobResult result = f.click();
  EXPECT_EQ(result.outcome, Outcome::UpdateRefused);
  EXPECT_EQ(result.reason,
            "The update was refused: its definition version 1000 is older than the installed "
            "version 9999");
  ASSERT_EQ(f.dialogs.shown().size(), 1U);
  const MessageRequest& question = f.dialogs.shown()[0].message;
  EXPECT_EQ(question.text, "更新的病毒库版本1000低于已安装的版本9999。\n是否仍然安装较旧的版本？");
  EXPECT_EQ(question.buttons, (std::vector<DialogButton>{DialogButton::Yes, DialogButton::No}));
  EXPECT_EQ(question.escapeButton, DialogButton::No);
  EXPECT_EQ(f.work.read(kInstalled), installed9999);
  EXPECT_FALSE(std::filesystem::exists(f.work.file("dat-5000.zip")));

  f.dialogs.clear();
  f.dialogs.answer(DialogButton::Yes);
  EXPECT_EQ(f.click().outcome, Outcome::Installed);
  EXPECT_NE(f.work.read(kInstalled).find("DATVersion=1000\n"), std::string::npos);
}

// A file that is not the signed one is set aside as "<file>.bad" before anything is
// extracted, replacing one an earlier download set aside; the next download fetches the
// file anew.
TEST(SignedUpdateJob, AFileOtherThanTheSignedOneIsSetAside) {
  SignedJobFixture f;
  f.publish("5000", 1);
  f.work.write("dat-5000.zip.bad", "an older refused download");
  const JobResult result = f.click();
  EXPECT_EQ(result.outcome, Outcome::UpdateRefused);
  const std::string size = std::to_string(
      std::filesystem::file_size(f.vendor.file(std::string(kFolder) + "dat-5000.zip")));
  EXPECT_EQ(result.reason, "The downloaded file dat-5000.zip was refused: it has " + size +
                               " bytes, the signed descriptor names " +
                               std::to_string(std::stoll(size) + 1) +
                               "; it was set aside as dat-5000.zip.bad");
  EXPECT_EQ(f.view.statusLines.back(), result.reason);
  EXPECT_FALSE(std::filesystem::exists(f.work.file("dat-5000.zip")));
  EXPECT_EQ(f.work.read("dat-5000.zip.bad"), f.vendor.read(std::string(kFolder) + "dat-5000.zip"));
  EXPECT_EQ(f.extraction.shownCount, 0);
  EXPECT_FALSE(std::filesystem::exists(f.work.file("engine/avvscan.dat")));

  f.publish("5000");
  f.dialogs.clear();
  EXPECT_EQ(f.click().outcome, Outcome::Installed);
  EXPECT_TRUE(f.dialogs.shown().size() == 1U); // the success message, no resume question
  EXPECT_EQ(test::readFile(f.work.file("engine/avvscan.dat")), definitions());
}

} // namespace
