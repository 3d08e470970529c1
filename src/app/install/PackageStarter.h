#pragma once

#include "app/descriptor/UpdateDescriptor.h"
#include "app/download/DownloadView.h"
#include "app/job/Outcome.h"
#include "platform/Dialogs.h"

#include <functional>
#include <string>
#include <vector>

namespace vakdune::app {

// What the signature check says of a package.
struct PackageVerdict {
  PackageVerdict() = default;
  PackageVerdict(bool isTrusted, std::string signer, std::string why)
      : trusted(isTrusted), publisher(std::move(signer)), reason(std::move(why)) {}

  bool trusted = false;  // valid, and its signer on the list (any signer while it is empty)
  std::string publisher; // the signer's name, shown when the user is asked to trust it
  std::string reason;    // why it is not trusted
  // The signature and its chain hold, whether or not the list names the signer.
  bool signatureValid = false;
  // The SHA-256 fingerprint of the signer's certificate (64 lower-case hex digits).
  std::string fingerprint;
  // The list's entry that named the signer by name (subject CN or O); empty when a
  // fingerprint named it, or nothing did.
  std::string listedName;
};

// How a downloaded package is checked and started: the platform's signature check and
// detached start (systemPackageChecks); tests give stand-ins.
struct PackageChecks {
  // Checks the file's code signature against the publishers trusted so far (names or
  // fingerprints; empty: any signer with a valid chain).
  std::function<PackageVerdict(const std::string& path,
                               const std::vector<std::string>& trustedPublishers)>
      verify;
  // Starts the program detached, with its path alone; the outcome is not reported.
  std::function<void(const std::string& path)> start;
};
[[nodiscard]] PackageChecks systemPackageChecks();

// Who decides on a publisher the list does not name yet — the first one, or a certificate
// that replaced a pinned one: the user, asked in a box (the window), or nobody, so the
// package is refused (the unattended job, whose list only a change of the settings file
// extends).
enum class PublisherConfirmation { AskUser, Never };

struct PublisherPolicy {
  PublisherConfirmation confirmation = PublisherConfirmation::Never;
  std::vector<std::string> trusted; // the TrustedPublishers setting
  // Keeps the list after the user changed it, for later runs (the settings file).
  std::function<void(const std::vector<std::string>&)> record;
};

// Starts the self-installing package once its signature verifies and its publisher is
// trusted; the package file goes afterwards, started or not. Publishers are pinned by the
// SHA-256 fingerprint of their certificate: the first one the user trusts is kept by its
// fingerprint, a name entry that matched is offered once (per starter) to be replaced by
// the fingerprint of the package just verified, and once the list pins a fingerprint, a
// valid package of another certificate — a renewed one, say — starts only when the user
// confirms it, which adds its fingerprint.
class PackageStarter {
public:
  PackageStarter(DownloadView& view, Dialogs& dialogs, PackageChecks checks,
                 PublisherPolicy publishers);

  JobResult start(const std::string& packageFile, const UpdateInfo& info);

private:
  enum class Decision { Start, Refuse, Decline };
  [[nodiscard]] Decision decide(const PackageVerdict& verdict);
  [[nodiscard]] bool firstPublisherApproved(const PackageVerdict& verdict);
  [[nodiscard]] bool otherCertificateApproved(const PackageVerdict& verdict);
  void offerPinning(const PackageVerdict& verdict);
  [[nodiscard]] bool pinsByFingerprint() const;
  [[nodiscard]] bool askYesNo(const std::string& question);
  void record() const;

  DownloadView& view_;
  Dialogs& dialogs_;
  PackageChecks checks_;
  PublisherPolicy publishers_;
  bool pinningOffered_ = false;
};

} // namespace vakdune::app
