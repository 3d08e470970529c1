#include "app/install/PackageStarter.h"

#include "app/AppTexts.h"
#include "platform/FileSystem.h"
#include "platform/ProgramStart.h"
#include "platform/signature/Authenticode.h"

namespace vakdune::app {

PackageChecks systemPackageChecks() {
  PackageChecks checks;
  checks.verify = [](const std::string& path, const std::vector<std::string>& publishers) {
    TrustPolicy policy;
    policy.trustedPublishers = publishers;
    const SignatureVerdict verdict = verifyCodeSignature(path, policy);
    return PackageVerdict{verdict.trusted, verdict.publisher, verdict.reason};
  };
  checks.start = [](const std::string& path) { startProgram(path); };
  return checks;
}

PackageStarter::PackageStarter(DownloadView& view, Dialogs& dialogs, PackageChecks checks,
                               PublisherPolicy publishers)
    : view_(view), dialogs_(dialogs), checks_(std::move(checks)),
      publishers_(std::move(publishers)) {}

JobResult PackageStarter::start(const std::string& packageFile, const UpdateInfo& info) {
  view_.setStatusPanel(std::string(texts::kInstalling));
  // The full path: a bare name would be looked up along the search path and could
  // start another program of that name.
  const std::string path = fs::fullPath(packageFile);
  const PackageVerdict verdict =
      checks_.verify ? checks_.verify(path, publishers_.trusted) : PackageVerdict{};
  JobResult result{Outcome::Installed, CompletionText(info)};
  if (!verdict.trusted) {
    if (!verdict.reason.empty()) {
      view_.appendStatusLine(verdict.reason);
    }
    view_.setStatusPanel(std::string(texts::kPackageSignatureInvalid));
    dialogs_.showError(texts::kPackageSignatureInvalid);
    result = {Outcome::PackageRefused, std::string(texts::kPackageRefused) + verdict.reason};
  } else if (!publisherApproved(verdict.publisher)) {
    view_.setStatusPanel(std::string(texts::kPackagePublisherDeclined));
    result = {Outcome::PackageNotTrusted, std::string(texts::kPackagePublisherDeclined)};
  } else {
    view_.appendStatusLine(std::string(texts::kStartingPackage) + path);
    if (checks_.start) {
      checks_.start(path);
    }
    view_.setStatusPanel(result.reason);
  }
  fs::deleteFile(packageFile);
  return result;
}

bool PackageStarter::publisherApproved(const std::string& publisher) {
  // A list that is set was already matched by the signature check.
  if (!publishers_.trusted.empty()) {
    return true;
  }
  if (publishers_.confirmation == PublisherConfirmation::Never || publisher.empty()) {
    return false;
  }
  std::string question(texts::kTrustPublisherPrefix);
  question += publisher;
  question += texts::kTrustPublisherQuestion;
  if (dialogs_.confirm(question, {DialogButton::Yes, DialogButton::No}, DialogButton::No,
                       DialogButton::No) != DialogButton::Yes) {
    return false;
  }
  publishers_.trusted.push_back(publisher);
  if (publishers_.record) {
    publishers_.record(publishers_.trusted);
  }
  return true;
}

} // namespace vakdune::app
