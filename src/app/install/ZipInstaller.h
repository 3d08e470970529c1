#pragma once

#include "app/descriptor/UpdateDescriptor.h"
#include "app/download/DownloadView.h"
#include "app/job/Outcome.h"
#include "platform/Dialogs.h"
#include "zip/ZipArchiver.h"

#include <string>

namespace vakdune::app {

// Installs the definition zip: every entry is extracted into a staging folder, and only
// the complete set is switched into the engine folder (StagedSwitch), which then records
// the versions in the engine folder's job folder. Unless every entry was written, the
// engine folder stays as it was; the zip stays for the next run, or is set aside when the
// archive itself is at fault.
//
//   ZipInstaller installer(view, dialogs, settings.engineFolder);
//   progress.follow(installer); // the extraction progress window's handlers
//   const JobResult result = installer.install("dat-5000.zip", info);
class ZipInstaller {
public:
  ZipInstaller(DownloadView& view, Dialogs& dialogs, std::string engineFolder);

  // Installed (with the completion text) or InstallationFailed (with the error's text).
  JobResult install(const std::string& zipFile, const UpdateInfo& info);

  // The archive component and the progress handlers of the extraction; the handlers are
  // assigned to the component before every installation.
  zip::TZipArchiver Archiver;
  zip::TZFProgressEvent ArchiveOverallProgress;
  zip::TZFFileProgressEvent ArchiveFileProgress;

private:
  void prepareArchiver(const std::string& zipFile, const std::string& folder);
  // Opens the zip for the extraction; one that cannot be opened, or whose directory had
  // to be rebuilt, stays closed with a box, and `damaged` says whether the archive itself
  // is at fault.
  void openArchive(bool& damaged);
  // The error box with the error's text (when there is one) and the incomplete update.
  JobResult reportIncomplete(const std::string& error);
  enum class Extraction { Complete, Incomplete, Failed };
  // Extracts every entry. Incomplete: it returned with entries not written (failed,
  // skipped, cancelled); Failed: an error ended it, whose text `error` receives.
  // `damaged` becomes true when the archive itself was at fault for a failure.
  Extraction extractAll(std::string& error, bool& damaged);
  void releaseArchive();

  DownloadView& view_;
  Dialogs& dialogs_;
  std::string engineFolder_;
};

} // namespace vakdune::app
