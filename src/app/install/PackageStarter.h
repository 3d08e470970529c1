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
  bool trusted = false;
  std::string publisher; // the signer's name, shown when the user is asked to trust it
  std::string reason;    // why it is not trusted
};

// How a downloaded package is checked and started: the platform's signature check and
// detached start (systemPackageChecks); tests give stand-ins.
struct PackageChecks {
  // Checks the file's code signature against the publishers trusted so far (empty: any
  // signer with a valid chain).
  std::function<PackageVerdict(const std::string& path,
                               const std::vector<std::string>& trustedPublishers)>
      verify;
  // Starts the program detached, with its path alone; the outcome is not reported.
  std::function<void(const std::string& path)> start;
};
[[nodiscard]] PackageChecks systemPackageChecks();

// Who decides on the first publisher while none is trusted yet: the user, asked in a box
// (the window), or nobody, so the package is refused (the unattended job).
enum class PublisherConfirmation { AskUser, Never };

struct PublisherPolicy {
  PublisherConfirmation confirmation = PublisherConfirmation::Never;
  std::vector<std::string> trusted; // the TrustedPublishers setting
  // Keeps a publisher the user has just trusted for later runs (the settings file).
  std::function<void(const std::vector<std::string>&)> record;
};

// Starts the self-installing package once its signature verifies and its publisher is
// trusted; the package file goes afterwards, started or not.
class PackageStarter {
public:
  PackageStarter(DownloadView& view, Dialogs& dialogs, PackageChecks checks,
                 PublisherPolicy publishers);

  JobResult start(const std::string& packageFile, const UpdateInfo& info);

private:
  [[nodiscard]] bool publisherApproved(const std::string& publisher);

  DownloadView& view_;
  Dialogs& dialogs_;
  PackageChecks checks_;
  PublisherPolicy publishers_;
};

} // namespace vakdune::app
