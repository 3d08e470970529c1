#include "app/install/PackageStarter.h"

#include "RecordingView.h"
#include "app/AppTexts.h"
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

} // namespace
