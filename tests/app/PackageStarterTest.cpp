#include "app/install/PackageStarter.h"

#include "RecordingView.h"
#include "app/AppTexts.h"
#include "platform/Fingerprint.h"
#include "support/TempFolder.h"
#include "support/WorkingFolder.h"
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace vakdune;
using namespace vakdune::app;

namespace {

// A package in a working folder of its own, and a signature check that, like the real one,
// accepts any publisher while the list is empty and only the listed ones after.
class PackageStarterTest : public ::testing::Test {
protected:
  PackageStarterTest() : working_(folder_.path()) {
    info_.PackageName = "sdat5000.exe";
    info_.DatVersionValue = "5000";
    info_.EngineVersionValue = "4.4.0";
  }

  [[nodiscard]] std::string completion() const {
    return std::string(texts::kCompletionPrefix) + "5000杀毒引擎版本：4.4.0";
  }
  PackageChecks checks() {
    PackageChecks checks;
    checks.verify = [this](const std::string& path, const std::vector<std::string>& list) {
      verified_.push_back(path);
      const bool listed =
          list.empty() || std::find(list.begin(), list.end(), publisher_) != list.end();
      return PackageVerdict{trusted_ && listed, publisher_,
                            trusted_ ? "the publisher is not trusted" : "the file was changed"};
    };
    checks.start = [this](const std::string& path) { started_.push_back(path); };
    return checks;
  }
  PublisherPolicy publishers(PublisherConfirmation confirmation, std::vector<std::string> trusted) {
    return {confirmation, std::move(trusted),
            [this](const std::vector<std::string>& list) { recorded_.push_back(list); }};
  }

  test::TempFolder folder_{"package"};
  test::WorkingFolder working_;
  UpdateInfo info_;
  RecordingView view_;
  ScriptedDialogs dialogs_;
  std::vector<std::string> started_;
  std::vector<std::string> verified_;
  bool trusted_ = true;
  std::string publisher_ = "Vendor";
  std::vector<std::vector<std::string>> recorded_;
};

TEST_F(PackageStarterTest, APackageIsStartedOnlyWhenItsSignatureIsTrusted) {
  PackageStarter starter(view_, dialogs_, checks(),
                         publishers(PublisherConfirmation::AskUser, {"Vendor"}));
  for (const bool trusted : {true, false}) {
    SCOPED_TRACE(trusted);
    started_.clear();
    dialogs_.clear();
    trusted_ = trusted;
    std::ofstream("sdat5000.exe") << "MZ";

    const JobResult result = starter.start("sdat5000.exe", info_);

    const std::string fullPath = (folder_.path() / "sdat5000.exe").string();
    EXPECT_EQ(verified_.back(), fullPath);
    EXPECT_EQ(started_, trusted ? std::vector<std::string>{fullPath} : std::vector<std::string>{});
    EXPECT_EQ(result.outcome, trusted ? Outcome::Installed : Outcome::PackageRefused);
    // A refused package is never reported as installed.
    EXPECT_EQ(view_.statusPanel, trusted ? completion() : texts::kPackageSignatureInvalid);
    EXPECT_EQ(dialogs_.messageTexts(),
              trusted ? std::vector<std::string>{}
                      : std::vector<std::string>{std::string(texts::kPackageSignatureInvalid)});
    if (!trusted) {
      EXPECT_EQ(dialogs_.shown().front().message.caption, "Error");
      EXPECT_EQ(view_.statusLines.back(), "the file was changed");
      EXPECT_EQ(result.reason, "the package's signature is not trusted: the file was changed");
    }
    EXPECT_FALSE(std::filesystem::exists("sdat5000.exe"));
  }
}

// With no publisher trusted yet, the user decides on the first one; a Yes is kept, so a
// package of another publisher is refused afterwards. Where nobody may be asked, the
// package is refused without a question.
TEST_F(PackageStarterTest, TheFirstPublisherIsTrustedOnlyWhenTheUserSaysSo) {
  const struct {
    PublisherConfirmation confirmation;
    DialogButton answer;
    bool asked;
    bool started;
    std::vector<std::vector<std::string>> recorded;
    std::string status;
    Outcome outcome;
  } cases[] = {
      {PublisherConfirmation::AskUser,
       DialogButton::Yes,
       true,
       true,
       {{"Vendor"}},
       completion(),
       Outcome::Installed},
      {PublisherConfirmation::AskUser,
       DialogButton::No,
       true,
       false,
       {},
       std::string(texts::kPackagePublisherDeclined),
       Outcome::PackageNotTrusted},
      {PublisherConfirmation::Never,
       DialogButton::Yes,
       false,
       false,
       {},
       std::string(texts::kPackagePublisherDeclined),
       Outcome::PackageNotTrusted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Dialogs::buttonCaption(c.answer));
    started_.clear();
    recorded_.clear();
    dialogs_.clear();
    PackageStarter starter(view_, dialogs_, checks(), publishers(c.confirmation, {}));
    publisher_ = "Vendor";
    std::ofstream("sdat5000.exe") << "MZ";
    dialogs_.answer(c.answer);

    const JobResult result = starter.start("sdat5000.exe", info_);

    EXPECT_EQ(result.outcome, c.outcome);
    ASSERT_EQ(dialogs_.shown().size(), c.asked ? 1U : 0U);
    if (c.asked) {
      const MessageRequest& question = dialogs_.shown().front().message;
      EXPECT_EQ(question.text, std::string(texts::kTrustPublisherPrefix) + "Vendor" +
                                   std::string(texts::kTrustPublisherQuestion));
      EXPECT_EQ(question.buttons, (std::vector<DialogButton>{DialogButton::Yes, DialogButton::No}));
      EXPECT_EQ(question.escapeButton, DialogButton::No);
    }
    EXPECT_EQ(started_.size(), c.started ? 1U : 0U);
    EXPECT_EQ(recorded_, c.recorded);
    EXPECT_EQ(view_.statusPanel, c.status);

    // The next package comes from someone else.
    publisher_ = "Someone Else";
    std::ofstream("sdat5000.exe") << "MZ";
    dialogs_.clear();
    dialogs_.answer(DialogButton::Yes);
    (void)starter.start("sdat5000.exe", info_);
    const bool listSet = !c.recorded.empty();
    const bool startsOthers = !listSet && c.confirmation == PublisherConfirmation::AskUser;
    EXPECT_EQ(started_.size(), (c.started ? 1U : 0U) + (startsOthers ? 1U : 0U));
    EXPECT_EQ(view_.statusPanel, listSet        ? std::string(texts::kPackageSignatureInvalid)
                                 : startsOthers ? completion()
                                                : std::string(texts::kPackagePublisherDeclined));
  }
}

// A stand-in of the signature check that, like the real one, names the signer by its
// certificate's fingerprint and says which entry of the list matched: a name or the
// fingerprint (in either form).
PackageChecks pinningChecks(const std::string& publisher, const std::string& fingerprint,
                            std::vector<std::string>& started) {
  PackageChecks checks;
  checks.verify = [publisher, fingerprint](const std::string&,
                                           const std::vector<std::string>& list) {
    PackageVerdict verdict{false, publisher, "the publisher is not trusted"};
    verdict.signatureValid = true;
    verdict.fingerprint = fingerprint;
    for (const std::string& entry : list) {
      if (sha256FingerprintNamed(entry) == fingerprint) {
        verdict.trusted = true;
        verdict.listedName.clear();
        break;
      }
      if (entry == publisher) {
        verdict.trusted = true;
        verdict.listedName = entry;
      }
    }
    verdict.trusted = verdict.trusted || list.empty();
    if (verdict.trusted) {
      verdict.reason.clear();
    }
    return verdict;
  };
  checks.start = [&started](const std::string& path) { started.push_back(path); };
  return checks;
}

// A name entry that matched is offered once to be replaced by the certificate's
// fingerprint; once the list pins a fingerprint, another certificate of the publisher (a
// renewed one) runs only when the user confirms it, and the unattended job refuses it.
TEST_F(PackageStarterTest, PublishersArePinnedByTheirCertificate) {
  using Recorded = std::vector<std::vector<std::string>>;
  const std::string oldKey(64, 'a');
  const std::string newKey(64, 'b');
  std::vector<std::string> started;

  // The name is replaced by the fingerprint when the user says Yes, and asked about once.
  for (const DialogButton answer : {DialogButton::Yes, DialogButton::No}) {
    SCOPED_TRACE(Dialogs::buttonCaption(answer));
    recorded_.clear();
    dialogs_.clear();
    PackageStarter starter(view_, dialogs_, pinningChecks("Vendor", oldKey, started),
                           publishers(PublisherConfirmation::AskUser, {"Other", "Vendor"}));
    dialogs_.answer(answer);
    for (int package = 0; package < 2; ++package) {
      std::ofstream("sdat5000.exe") << "MZ";
      EXPECT_EQ(starter.start("sdat5000.exe", info_).outcome, Outcome::Installed);
    }
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].message.text, std::string(texts::kPinPublisherPrefix) + "Vendor" +
                                                    std::string(texts::kPinPublisherFingerprint) +
                                                    fingerprintText(oldKey) +
                                                    std::string(texts::kPinPublisherQuestion));
    const std::vector<std::vector<std::string>> pinned{{"Other", fingerprintText(oldKey)}};
    EXPECT_EQ(recorded_, answer == DialogButton::Yes ? pinned : Recorded{});
  }

  // A renewed certificate: the window asks, a Yes adds it; a No runs nothing.
  for (const DialogButton answer : {DialogButton::Yes, DialogButton::No}) {
    SCOPED_TRACE(Dialogs::buttonCaption(answer));
    recorded_.clear();
    dialogs_.clear();
    started.clear();
    PackageStarter starter(view_, dialogs_, pinningChecks("Vendor", newKey, started),
                           publishers(PublisherConfirmation::AskUser, {fingerprintText(oldKey)}));
    dialogs_.answer(answer);
    std::ofstream("sdat5000.exe") << "MZ";
    const JobResult result = starter.start("sdat5000.exe", info_);
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].message.text,
              std::string(texts::kOtherCertificatePrefix) + "Vendor" +
                  std::string(texts::kOtherCertificateFingerprint) + fingerprintText(newKey) +
                  std::string(texts::kOtherCertificateQuestion));
    const bool yes = answer == DialogButton::Yes;
    EXPECT_EQ(result.outcome, yes ? Outcome::Installed : Outcome::PackageNotTrusted);
    EXPECT_EQ(started.size(), yes ? 1U : 0U);
    const std::vector<std::vector<std::string>> both{
        {fingerprintText(oldKey), fingerprintText(newKey)}};
    EXPECT_EQ(recorded_, yes ? both : Recorded{});
  }

  // Without anybody to ask, the renewed certificate is refused until the settings name it.
  dialogs_.clear();
  started.clear();
  PackageStarter unattended(view_, dialogs_, pinningChecks("Vendor", newKey, started),
                            publishers(PublisherConfirmation::Never, {fingerprintText(oldKey)}));
  std::ofstream("sdat5000.exe") << "MZ";
  EXPECT_EQ(unattended.start("sdat5000.exe", info_).outcome, Outcome::PackageRefused);
  EXPECT_TRUE(started.empty());

  // The first publisher the user trusts is kept by its certificate.
  recorded_.clear();
  dialogs_.clear();
  PackageStarter first(view_, dialogs_, pinningChecks("Vendor", newKey, started),
                       publishers(PublisherConfirmation::AskUser, {}));
  dialogs_.answer(DialogButton::Yes);
  std::ofstream("sdat5000.exe") << "MZ";
  EXPECT_EQ(first.start("sdat5000.exe", info_).outcome, Outcome::Installed);
  EXPECT_EQ(recorded_, (std::vector<std::vector<std::string>>{{fingerprintText(newKey)}}));
}

} // namespace
