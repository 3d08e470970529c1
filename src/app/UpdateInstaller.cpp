#include "app/UpdateInstaller.h"

#include "app/AddressParsing.h"
#include "app/AppTexts.h"
#include "app/StagedInstallation.h"
#include "app/TestStopPoint.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"

namespace vakdune::app {

namespace {

std::string completionText(const UpdateInfo& info) {
  return std::string(texts::kCompletionPrefix) + info.DatVersionValue +
         std::string(texts::kEngineVersionLabel) + info.EngineVersionValue;
}

} // namespace

UpdateInstaller::UpdateInstaller(DownloadView& view, Dialogs& dialogs, std::string engineFolder,
                                 PackageLauncher launcher, std::string installedStatePath)
    : view_(view), dialogs_(dialogs), engineFolder_(std::move(engineFolder)),
      launcher_(std::move(launcher)), installedStatePath_(std::move(installedStatePath)) {
  Archiver.Name = texts::kArchiverName;
  Archiver.DialogsForDefaults = &dialogs;
  // Nobody is asked for a password: an encrypted entry is skipped, which leaves the
  // installation incomplete. Definition files are never encrypted, and a prompt in the
  // middle of an unattended update would only invite typing a password for a stranger.
  Archiver.OnPassword = [](zip::TZFBaseArchiver&, const std::u16string&, std::string&,
                           bool& skipFile) { skipFile = true; };
}

void UpdateInstaller::afterDownload(const std::string& localName, bool completed,
                                    const UpdateInfo& info) {
  // A transfer that was aborted, failed or delivered less than it announced leaves a
  // partial file that a later download resumes; installing it would unpack a damaged
  // zip or start a truncated package.
  if (!completed) {
    return;
  }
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

  // The names are the descriptor's, reduced to their last element as the downloads
  // stored them; an empty name (no descriptor read) names no file. Only the branch of
  // the file just fetched runs.
  const std::string completion = completionText(info);
  const std::string packageFile = FileNameFromAddress(info.PackageName);
  const std::string zipFile = FileNameFromAddress(info.ZipName);
  if (localName.empty() || !fs::fileExists(localName)) {
    return;
  }
  if (localName == packageFile) {
    installPackage(packageFile, completion);
    fs::deleteFile(packageFile);
  } else if (localName == zipFile) {
    installZip(zipFile, info);
  }
}

void UpdateInstaller::installPackage(const std::string& packageFile,
                                     const std::string& completion) {
  view_.setStatusPanel(std::string(texts::kInstalling));
  // The full path: a bare name would be looked up along the search path and could
  // start another program of that name.
  const std::string path = fs::fullPath(packageFile);
  const PackageVerdict verdict =
      launcher_.verify ? launcher_.verify(path, launcher_.trustedPublishers) : PackageVerdict{};
  if (!verdict.trusted) {
    if (!verdict.reason.empty()) {
      view_.appendStatusLine(verdict.reason);
    }
    view_.setStatusPanel(std::string(texts::kPackageSignatureInvalid));
    dialogs_.showError(texts::kPackageSignatureInvalid);
    return;
  }
  if (!publisherApproved(verdict.publisher)) {
    view_.setStatusPanel(std::string(texts::kPackagePublisherDeclined));
    return;
  }
  if (launcher_.start) {
    launcher_.start(path);
  }
  view_.setStatusPanel(completion);
}

bool UpdateInstaller::publisherApproved(const std::string& publisher) {
  // A list that is set was already matched by the signature check.
  if (!launcher_.trustedPublishers.empty()) {
    return true;
  }
  std::string question(texts::kTrustPublisherPrefix);
  question += publisher;
  question += texts::kTrustPublisherQuestion;
  if (publisher.empty() ||
      dialogs_.confirm(question, {DialogButton::Yes, DialogButton::No}, DialogButton::No,
                       DialogButton::No) != DialogButton::Yes) {
    return false;
  }
  launcher_.trustedPublishers.push_back(publisher);
  if (launcher_.recordPublishers) {
    launcher_.recordPublishers(launcher_.trustedPublishers);
  }
  return true;
}

void UpdateInstaller::installZip(const std::string& zipFile, const UpdateInfo& info) {
  // The new set is extracted beside the engine folder and switched in only when complete,
  // so the engine never sees a mix of old and new definitions.
  StagedInstallation staged(engineFolder_, installedStatePath_);
  view_.setStatusPanel(std::string(texts::kInstalling));
  try {
    prepareArchiver(zipFile, staged.prepare());
  } catch (const std::exception& error) {
    reportIncomplete(error.what());
    return;
  }
  try {
    Archiver.OpenForReading(zip::TZFBaseArchiver::kReadSharedMode);
  } catch (const std::exception&) {
    // The extraction below then reports why nothing could be read.
    dialogs_.showError(texts::kCannotOpenArchive);
  }
  const Extraction extraction = extractAll();
  // Released on every path before anything is reported, so the zip can be deleted or
  // fetched again.
  releaseArchive();
  // Unless every entry was written, nothing is switched in, the zip stays for the user to
  // look at or to fetch again, and nothing is reported as installed.
  switch (extraction.outcome) {
  case Outcome::Failed:
    staged.discard();
    dialogs_.showDefaultError(extraction.error);
    return;
  case Outcome::Incomplete:
    staged.discard();
    reportIncomplete({});
    return;
  case Outcome::Complete: break;
  }
  try {
    staged.commit({info.DatVersionValue, info.EngineVersionValue});
  } catch (const std::exception& error) {
    reportIncomplete(error.what());
    return;
  }
  fs::deleteFile(zipFile);
  view_.setStatusPanel(completionText(info));
  dialogs_.showMessage(texts::kUpgradeSucceeded);
}

void UpdateInstaller::reportIncomplete(const std::string& error) {
  if (!error.empty()) {
    dialogs_.showDefaultError(error);
  }
  view_.setStatusPanel(std::string(texts::kUpdateIncomplete));
  dialogs_.showError(texts::kUpdateIncomplete);
}

void UpdateInstaller::prepareArchiver(const std::string& zipFile, const std::string& folder) {
  Archiver.BaseDir = codepage::utf8ToUtf16(folder);
  Archiver.FileName = codepage::utf8ToUtf16(zipFile);
  Archiver.Options.OverwriteMode = zip::omAlways;
  Archiver.FileMasks = {u"*.*"};
  Archiver.Options.WriteBehind = StagedInstallation::kWriteBehindBytes;
}

UpdateInstaller::Extraction UpdateInstaller::extractAll() {
  try {
    Archiver.ExtractByMasks();
  } catch (const std::exception& error) {
    // No second attempt that keeps files failing their check: it would write damaged
    // definitions into the engine folder.
    return {Outcome::Failed, error.what()};
  }
  return {Archiver.LastResult().complete() ? Outcome::Complete : Outcome::Incomplete, {}};
}

void UpdateInstaller::releaseArchive() {
  try {
    Archiver.ReleaseArchive();
  } catch (const std::exception&) {
    dialogs_.showError(texts::kCannotCloseArchive);
  }
}

} // namespace vakdune::app
