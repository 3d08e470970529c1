#pragma once

#include "app/DownloadView.h"
#include "app/Installer.h"
#include "app/UpdateDescriptor.h"
#include "platform/Dialogs.h"
#include "zip/ZipArchiver.h"

#include <functional>
#include <string>

namespace vakdune::app {

// How a downloaded package is checked and started; the window gives the platform's
// signature check and detached start, tests give stand-ins.
struct PackageLauncher {
  // True when the file carries a code signature the user's policy trusts.
  std::function<bool(const std::string& path)> isTrusted;
  // Starts the program detached, with its path alone; the outcome is not reported.
  std::function<void(const std::string& path)> start;
};

// Installs what a completed download fetched: starts the self-installing package once
// its signature verifies, and extracts every entry of the definition zip into the engine
// folder. The two files are the ones the descriptor names, looked for in the working
// folder whatever the download fetched, so a file an earlier download left is handled
// too.
class UpdateInstaller final : public Installer {
public:
  UpdateInstaller(DownloadView& view, Dialogs& dialogs, std::string engineFolder,
                  PackageLauncher launcher);

  void afterDownload(const std::string& localName, bool completed, const UpdateInfo& info) override;

  // The archive component and the progress handlers the window gives it; they are
  // assigned to the component before every installation.
  zip::TZipArchiver Archiver;
  zip::TZFProgressEvent ArchiveOverallProgress;
  zip::TZFFileProgressEvent ArchiveFileProgress;

private:
  void installPackage(const std::string& packageFile, const std::string& completion);
  void installZip(const std::string& zipFile, const std::string& completion);
  void prepareArchiver(const std::string& zipFile);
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
};

} // namespace vakdune::app
