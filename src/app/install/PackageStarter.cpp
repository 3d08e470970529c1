/*
 * Checks a downloaded package's code signature against the trusted publisher list, decides whether
 * to start, refuse or decline it, asks the user where the policy allows, and deletes the package
 * file after each decision. systemPackageChecks wires in the platform's signature check and
 * program start. start runs verify, then decide, then acts on the decision. decide's helpers ask
 * yes/no questions and, on a yes, change the list held in publishers_ and write it back through
 * record, so later packages of the same starter are judged by the changed list.
 */
#include "app/install/PackageStarter.h"

#include "app/AppTexts.h"
#include "platform/FileSystem.h"
#include "platform/Fingerprint.h"
#include "platform/ProgramStart.h"
#include "platform/signature/Authenticode.h"

#include <algorithm>

namespace vakdune::app {

PackageChecks systemPackageChecks() {
  PackageChecks checks;
  // listedName is filled only for a match by name, which is all offerPinning acts on.
  checks.verify = [](const std::string& path, const std::vector<std::string>& publishers) {
    TrustPolicy policy;
    policy.trustedPublishers = publishers;
    const SignatureVerdict verdict = verifyCodeSignature(path, policy);
    PackageVerdict package{verdict.trusted, verdict.publisher, verdict.reason};
    package.signatureValid = verdict.signatureValid;
    package.fingerprint = verdict.fingerprint;
    package.listedName = verdict.match == PublisherMatch::Name ? verdict.matchedEntry : "";
    return package;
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
  // Only the Start branch keeps this outcome and text; the other two overwrite it.
  JobResult result{Outcome::Installed, CompletionText(info)};
  switch (decide(verdict)) {
  case Decision::Refuse:
    if (!verdict.reason.empty()) {
      view_.appendStatusLine(verdict.reason);
    }
    view_.setStatusPanel(std::string(texts::kPackageSignatureInvalid));
    dialogs_.showError(texts::kPackageSignatureInvalid);
    // The reason follows the prefix and may be empty.
    result = {Outcome::PackageRefused, std::string(texts::kPackageRefused) + verdict.reason};
    break;
  case Decision::Decline:
    view_.setStatusPanel(std::string(texts::kPackagePublisherDeclined));
    result = {Outcome::PackageNotTrusted, std::string(texts::kPackagePublisherDeclined)};
    break;
  case Decision::Start:
    view_.appendStatusLine(std::string(texts::kStartingPackage) + path);
    if (checks_.start) {
      checks_.start(path);
    }
    view_.setStatusPanel(result.reason);
    break;
  }
  // Deleted whichever branch ran, including after a detached start.
  fs::deleteFile(packageFile);
  return result;
}

PackageStarter::Decision PackageStarter::decide(const PackageVerdict& verdict) {
  // A trusted verdict with a non-empty list means the list named the signer; pinning is only
  // offered on the way to starting.
  if (verdict.trusted && !publishers_.trusted.empty()) {
    offerPinning(verdict);
    return Decision::Start;
  }
  // Trusted with an empty list means any signer with a valid chain, so the first publisher needs
  // approval.
  if (verdict.trusted) {
    return firstPublisherApproved(verdict) ? Decision::Start : Decision::Decline;
  }
  // A list of names refuses other names as before; a pinned certificate may have been
  // renewed, which only the user can tell.
  if (verdict.signatureValid && pinsByFingerprint() &&
      publishers_.confirmation == PublisherConfirmation::AskUser) {
    return otherCertificateApproved(verdict) ? Decision::Start : Decision::Decline;
  }
  return Decision::Refuse;
}

bool PackageStarter::firstPublisherApproved(const PackageVerdict& verdict) {
  // An unattended policy or an unnamed signer declines rather than refuses, since the signature
  // itself held.
  if (publishers_.confirmation == PublisherConfirmation::Never || verdict.publisher.empty()) {
    return false;
  }
  std::string question(texts::kTrustPublisherPrefix);
  question += verdict.publisher;
  question += texts::kTrustPublisherQuestion;
  if (!askYesNo(question)) {
    return false;
  }
  // The certificate, not a name anybody can put in a certificate of their own.
  publishers_.trusted.push_back(verdict.fingerprint.empty() ? verdict.publisher
                                                            : fingerprintText(verdict.fingerprint));
  record();
  return true;
}

bool PackageStarter::otherCertificateApproved(const PackageVerdict& verdict) {
  std::string question(texts::kOtherCertificatePrefix);
  question += verdict.publisher;
  question += texts::kOtherCertificateFingerprint;
  question += fingerprintText(verdict.fingerprint);
  question += texts::kOtherCertificateQuestion;
  if (!askYesNo(question)) {
    return false;
  }
  // Added next to the old fingerprint, so packages signed by either certificate are trusted from
  // now on.
  publishers_.trusted.push_back(fingerprintText(verdict.fingerprint));
  record();
  return true;
}

// Asked once: a user who keeps the name is not asked again at every package.
void PackageStarter::offerPinning(const PackageVerdict& verdict) {
  // The flag is set before asking, so a No also counts as the one offer.
  if (verdict.listedName.empty() || verdict.fingerprint.empty() || pinningOffered_ ||
      publishers_.confirmation != PublisherConfirmation::AskUser) {
    return;
  }
  pinningOffered_ = true;
  std::string question(texts::kPinPublisherPrefix);
  question += verdict.listedName;
  question += texts::kPinPublisherFingerprint;
  question += fingerprintText(verdict.fingerprint);
  question += texts::kPinPublisherQuestion;
  if (!askYesNo(question)) {
    return;
  }
  // Every entry equal to the matched name is replaced by the fingerprint.
  std::replace(publishers_.trusted.begin(), publishers_.trusted.end(), verdict.listedName,
               fingerprintText(verdict.fingerprint));
  record();
}

bool PackageStarter::pinsByFingerprint() const {
  return std::any_of(publishers_.trusted.begin(), publishers_.trusted.end(),
                     [](const std::string& entry) { return sha256FingerprintNamed(entry); });
}

bool PackageStarter::askYesNo(const std::string& question) {
  // No is passed for both trailing choices, and only an explicit Yes counts as approval.
  return dialogs_.confirm(question, {DialogButton::Yes, DialogButton::No}, DialogButton::No,
                          DialogButton::No) == DialogButton::Yes;
}

void PackageStarter::record() const {
  // Without a record function, a change to the list lasts only as long as this starter.
  if (publishers_.record) {
    publishers_.record(publishers_.trusted);
  }
}

} // namespace vakdune::app
