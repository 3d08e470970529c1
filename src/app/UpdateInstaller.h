#pragma once

#include "app/DownloadView.h"
#include "app/Installer.h"
#include "app/StagedInstallation.h"
#include "app/UpdateDescriptor.h"
#include "platform/Dialogs.h"
#include "zip/ZipArchiver.h"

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

// How a downloaded package is checked and started; the window gives the platform's
// signature check, the settings file and the detached start, tests give stand-ins.
struct PackageLauncher {
  // Checks the file's code signature against the publishers trusted so far (empty: any
  // signer with a valid chain).
  std::function<PackageVerdict(const std::string& path,
                               const std::vector<std::string>& trustedPublishers)>
      verify;
  // Starts the program detached, with its path alone; the outcome is not reported.
  std::function<void(const std::string& path)> start;
  // Keeps the list of trusted publishers for later runs.
  std::function<void(const std::vector<std::string>& trustedPublishers)> recordPublishers;
  std::vector<std::string> trustedPublishers;
};

// Installs what a completed download fetched, and only that: the self-installing package
// is started once its signature verifies and its publisher is trusted, the definition zip
// has every entry extracted into a staging folder and the complete set switched into the
// engine folder (StagedInstallation). A file of the other kind that an
// earlier download left (a partial zip, an old package) is not touched.
class UpdateInstaller final : public Installer {
public:
  // The installed versions are recorded in the state file (installed.ini).
  UpdateInstaller(DownloadView& view, Dialogs& dialogs, std::string engineFolder,
                  PackageLauncher launcher,
                  std::string installedStatePath = defaultInstalledStatePath());

  void afterDownload(const std::string& localName, bool completed, const UpdateInfo& info) override;

  // The archive component and the progress handlers the window gives it; they are
  // assigned to the component before every installation.
  zip::TZipArchiver Archiver;
  zip::TZFProgressEvent ArchiveOverallProgress;
  zip::TZFFileProgressEvent ArchiveFileProgress;

private:
  void installPackage(const std::string& packageFile, const std::string& completion);
  // With no publisher trusted yet, the user decides on the first one; a Yes is kept.
  [[nodiscard]] bool publisherApproved(const std::string& publisher);
  void installZip(const std::string& zipFile, const UpdateInfo& info);
  void prepareArchiver(const std::string& zipFile, const std::string& folder);
  // The error box with the error's text (when there is one) and the incomplete update.
  void reportIncomplete(const std::string& error);
  enum class Outcome { Complete, Incomplete, Failed };
  struct Extraction {
    Outcome outcome;
    std::string error; // the text of the error that ended a failed extraction
  };
  // Extracts every entry. Incomplete: it returned with entries not written (failed,
  // skipped, cancelled); Failed: an error ended it.
  Extraction extractAll();
  void releaseArchive();

  DownloadView& view_;
  Dialogs& dialogs_;
  std::string engineFolder_;
  PackageLauncher launcher_;
  std::string installedStatePath_;
};

} // namespace vakdune::app
