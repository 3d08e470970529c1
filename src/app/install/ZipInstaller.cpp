#include "app/install/ZipInstaller.h"

#include "app/AppTexts.h"
#include "app/download/DamagedDownload.h"
#include "app/install/StagedSwitch.h"
#include "app/install/TestStopPoint.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "zip/ZFExcept.h"

#include <optional>

namespace vakdune::app {

ZipInstaller::ZipInstaller(DownloadView& view, Dialogs& dialogs, std::string engineFolder)
    : view_(view), dialogs_(dialogs), engineFolder_(std::move(engineFolder)) {
  Archiver.Name = texts::kArchiverName;
  Archiver.DialogsForDefaults = &dialogs;
  // Nobody is asked for a password: an encrypted entry is skipped, which leaves the
  // installation incomplete. Definition files are never encrypted, and a prompt in the
  // middle of an unattended update would only invite typing a password for a stranger.
  Archiver.OnPassword = [](zip::TZFBaseArchiver&, const std::u16string&, std::string&,
                           bool& skipFile) { skipFile = true; };
}

JobResult ZipInstaller::install(const std::string& zipFile, const UpdateInfo& info) {
  Archiver.OnOverallProgress = ArchiveOverallProgress;
  Archiver.OnFileProgress = [this](zip::TZFBaseArchiver& sender, const std::u16string& name,
                                   double progress, zip::TZFProcessOperation operation,
                                   zip::TZFProgressPhase phase, bool& cancel) {
    if (ArchiveFileProgress) {
      ArchiveFileProgress(sender, name, progress, operation, phase, cancel);
    }
    if (phase == zip::ppEnd) {
      stopPointForTests("staged-file");
    }
  };
  // The new set is extracted into the engine folder's job folder and switched in only
  // when complete, so the engine never sees a mix of old and new definitions.
  view_.setStatusPanel(std::string(texts::kInstalling));
  std::optional<StagedSwitch> staged;
  try {
    staged.emplace(engineFolder_);
    prepareArchiver(zipFile, staged->prepare());
  } catch (const std::exception& error) {
    return reportIncomplete(error.what());
  }
  bool damaged = false;
  openArchive(damaged);
  std::string error;
  const Extraction extraction = extractAll(error, damaged);
  // Released on every path before anything is reported, so the zip can be deleted,
  // set aside or fetched again.
  releaseArchive();
  // Unless every entry was written, nothing is switched in and nothing is reported as
  // installed. A zip that is itself at fault is set aside, so that the next run fetches
  // it anew rather than fail on the same bytes for ever; otherwise (a cancel, an encrypted
  // entry, a disk that refused a file) it stays for the next run.
  if (extraction != Extraction::Complete) {
    staged->discard();
    if (damaged) {
      (void)setAsideDamaged(zipFile, view_);
    }
  }
  switch (extraction) {
  case Extraction::Failed:
    dialogs_.showDefaultError(error);
    return {Outcome::InstallationFailed, std::string(texts::kNotInstalled)};
  case Extraction::Incomplete: return reportIncomplete({});
  case Extraction::Complete: break;
  }
  try {
    staged->commit({info.DatVersionValue, info.EngineVersionValue, info.DescriptorSHA256});
  } catch (const std::exception& commitError) {
    return reportIncomplete(commitError.what());
  }
  fs::deleteFile(zipFile);
  const std::string completion = CompletionText(info);
  view_.setStatusPanel(completion);
  dialogs_.showMessage(texts::kUpgradeSucceeded);
  return {Outcome::Installed, completion};
}

JobResult ZipInstaller::reportIncomplete(const std::string& error) {
  if (!error.empty()) {
    dialogs_.showDefaultError(error);
  }
  view_.setStatusPanel(std::string(texts::kUpdateIncomplete));
  dialogs_.showError(texts::kUpdateIncomplete);
  return {Outcome::InstallationFailed, std::string(texts::kNotInstalled)};
}

void ZipInstaller::prepareArchiver(const std::string& zipFile, const std::string& folder) {
  Archiver.BaseDir = codepage::utf8ToUtf16(folder);
  Archiver.FileName = codepage::utf8ToUtf16(zipFile);
  Archiver.Options.OverwriteMode = zip::omAlways;
  Archiver.FileMasks = {u"*.*"};
  Archiver.Options.WriteBehind = StagedSwitch::kWriteBehindBytes;
}

void ZipInstaller::openArchive(bool& damaged) {
  try {
    Archiver.OpenForReading(zip::TZFBaseArchiver::kReadSharedMode);
    if (!Archiver.WasRebuilt()) {
      return;
    }
    // The directory had to be rebuilt from the local headers: the archive was cut short
    // or damaged, and the entries it lost would be missing from the set without a word.
    damaged = true;
    releaseArchive();
  } catch (const std::exception& openError) {
    damaged = zip::isArchiveFault(openError);
  }
  // The extraction then reports why nothing could be read.
  dialogs_.showError(texts::kCannotOpenArchive);
}

ZipInstaller::Extraction ZipInstaller::extractAll(std::string& error, bool& damaged) {
  try {
    Archiver.ExtractByMasks();
  } catch (const std::exception& failure) {
    // No second attempt that keeps files failing their check: it would write damaged
    // definitions into the engine folder.
    error = failure.what();
    damaged = damaged || zip::isArchiveFault(failure);
    return Extraction::Failed;
  }
  damaged = damaged || Archiver.LastResult().DamagedCount > 0;
  return Archiver.LastResult().complete() ? Extraction::Complete : Extraction::Incomplete;
}

void ZipInstaller::releaseArchive() {
  try {
    Archiver.ReleaseArchive();
  } catch (const std::exception&) {
    dialogs_.showError(texts::kCannotCloseArchive);
  }
}

} // namespace vakdune::app
