#include "app/job/UpdateJob.h"

#include "app/AppTexts.h"
#include "app/install/StagedSwitch.h"
#include "app/state/InstalledVersions.h"
#include "app/state/JobFolder.h"
#include "platform/FileSystem.h"

namespace vakdune::app {

namespace {

// The job lock of the engine folder. Opening it opens the job folder, whose trust is
// checked on the way; raises when it cannot be trusted or opened.
std::unique_ptr<JobLock> openJobLock(const std::string& engineFolder) {
  const JobFolder folder = JobFolder::open(engineFolder);
  return std::make_unique<JobLock>(folder.folder(), JobFolder::kLock);
}

std::string withReason(std::string_view text, const std::string& reason) {
  return reason.empty() ? std::string(text) : std::string(text) + ": " + reason;
}

} // namespace

// Keeps "下载(&D)" refused from the start of a download until its installation has returned,
// on every path.
class UpdateJob::BusyScope {
public:
  explicit BusyScope(UpdateJob& job) : job_(job) {
    job_.busy_ = true;
    job_.views_.download.setDownloadEnabled(false);
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  ~BusyScope() {
    job_.busy_ = false;
    job_.views_.download.setDownloadEnabled(true);
  }

private:
  UpdateJob& job_;
};

UpdateJob::UpdateJob(Views views, Settings settings, JobOptions options)
    : views_(views), settings_(std::move(settings)), options_(std::move(options)),
      downloader_(views_.download, views_.dialogs, settings_, options_.logPath, options_.clock),
      zipInstaller_(views_.download, views_.dialogs, settings_.engineFolder),
      packageStarter_(views_.download, views_.dialogs, options_.packageChecks,
                      {options_.publisherConfirmation, settings_.trustedPublishers,
                       options_.recordTrustedPublishers}),
      extractionProgress_(views_.extraction) {
  extractionProgress_.follow(zipInstaller_);
}

UpdateJob::~UpdateJob() = default;

std::optional<JobResult> UpdateJob::settleInterruptedInstallation() {
  if (settings_.engineFolder.empty()) {
    return refuseEmptyEngineFolder();
  }
  // Without an engine folder no installation can have been interrupted, and the start-up
  // makes none.
  if (!fs::directoryExists(settings_.engineFolder)) {
    return std::nullopt;
  }
  std::unique_ptr<JobLock> lock;
  try {
    lock = openJobLock(settings_.engineFolder);
  } catch (const std::exception& error) {
    return refuseToRun(error);
  }
  // The journal of a job that another process is running is no interrupted one: rolled
  // back under that job's feet, the engine folder would end up with a mix of two sets.
  if (!lock->acquire(JobLock::Wait::No)) {
    return std::nullopt;
  }
  return settleUnderLock();
}

// Runs under the job lock, so the journal it finds is one that no running job is still
// writing, and before the installed versions are read, which a finished switch may only
// record here.
std::optional<JobResult> UpdateJob::settleUnderLock() {
  try {
    if (recoverInstallation(settings_.engineFolder) == RecoveryOutcome::RolledBack) {
      views_.download.appendStatusLine(std::string(texts::kInstallationRolledBack));
    }
    (void)takeOverEarlierRecord(JobFolder::open(settings_.engineFolder),
                                options_.earlierInstalledStatePath);
  } catch (const std::exception& error) {
    return refuseToRun(error);
  }
  return std::nullopt;
}

// Installing into the root, or wherever an empty name leads, is never what was meant.
JobResult UpdateJob::refuseEmptyEngineFolder() const {
  views_.dialogs.showError(texts::kEngineFolderEmpty);
  return {Outcome::InstallationFailed, std::string(texts::kEngineFolderEmpty)};
}

JobResult UpdateJob::refuseToRun(const std::exception& error) const {
  views_.download.appendStatusLine(error.what());
  return {Outcome::InstallationFailed, error.what()};
}

std::optional<UpdateInfo> UpdateJob::fetchDescriptor() {
  return downloader_.fetchDescriptor();
}

bool UpdateJob::isCurrent(const UpdateInfo& info) const {
  try {
    return readInstalledVersions(settings_.engineFolder) ==
           InstalledVersions{info.DatVersionValue, info.EngineVersionValue};
  } catch (const std::exception&) {
    return false; // the installation then says why it refuses
  }
}

JobResult UpdateJob::download(Choice choice, const UpdateInfo& info) {
  abortRequested_ = false;
  if (settings_.engineFolder.empty()) {
    return refuseEmptyEngineFolder();
  }
  std::unique_ptr<JobLock> lock;
  try {
    lock = openJobLock(settings_.engineFolder);
  } catch (const std::exception& error) {
    return refuseToRun(error);
  }
  if (!lock->acquire(JobLock::Wait::No)) {
    return {Outcome::AnotherJobRunning, std::string(texts::kAnotherUpdateRunning)};
  }
  // What another job left unfinished since the last step is settled before an
  // installation of this job's own writes its journal over it; a journal that cannot be
  // settled stops the job, as installing over it would lose the undo of that switch.
  if (std::optional<JobResult> failed = settleUnderLock()) {
    return *failed;
  }
  return downloadAndInstall(choice, info);
}

JobResult UpdateJob::run(const RunRequest& request) {
  abortRequested_ = false;
  if (settings_.engineFolder.empty()) {
    return refuseEmptyEngineFolder();
  }
  std::unique_ptr<JobLock> lock;
  try {
    lock = openJobLock(settings_.engineFolder);
  } catch (const std::exception& error) {
    return refuseToRun(error);
  }
  if (!lock->acquire(JobLock::Wait::No)) {
    if (!request.waitForAnotherJob) {
      return {Outcome::AnotherJobRunning, std::string(texts::kAnotherUpdateRunning)};
    }
    if (request.onWaitingForAnotherJob) {
      request.onWaitingForAnotherJob();
    }
    // Only an interrupt ends the wait early.
    if (!lock->acquire(JobLock::Wait::Yes)) {
      return interrupted(false);
    }
  }
  if (std::optional<JobResult> failed = settleUnderLock()) {
    return *failed;
  }
  const std::optional<UpdateInfo> info = fetchDescriptor();
  if (abortRequested_) {
    return interrupted(false);
  }
  if (!info || (info->ZipName.empty() && info->PackageName.empty())) {
    return descriptorUnusable();
  }
  if (request.onVersionsRead) {
    request.onVersionsRead(*info);
  }
  const bool current = isCurrent(*info);
  if (request.mode == RunRequest::Mode::CheckOnly) {
    return current ? JobResult{Outcome::AlreadyCurrent, std::string(texts::kAlreadyCurrent)}
                   : JobResult{Outcome::UpdateAvailable, std::string(texts::kUpdateAvailable)};
  }
  if (current && request.mode != RunRequest::Mode::Force) {
    return {Outcome::AlreadyCurrent, std::string(texts::kAlreadyCurrent)};
  }
  return downloadAndInstall(request.choice, *info);
}

void UpdateJob::requestAbort() {
  abortRequested_ = true;
  downloader_.requestAbort();
}

bool UpdateJob::anotherJobRunning() const {
  try {
    const std::optional<JobFolder> folder = JobFolder::openExisting(settings_.engineFolder);
    return folder && JobLock::heldElsewhere(folder->folder(), JobFolder::kLock);
  } catch (const std::exception&) {
    return false; // a step the user starts says what is wrong
  }
}

JobResult UpdateJob::downloadAndInstall(Choice choice, const UpdateInfo& info) {
  const BusyScope busy(*this);
  std::optional<bool> completed;
  try {
    completed = downloader_.downloadUpdateFile(choice, info);
  } catch (const std::exception& error) {
    views_.dialogs.showDefaultError(error.what());
    return {Outcome::DownloadIncomplete, withReason(texts::kNotCompleted, error.what())};
  }
  if (!completed) {
    return {Outcome::Cancelled, {}};
  }
  // A transfer that was aborted, failed or delivered less than it announced leaves a
  // partial file that a later download resumes; installing it would unpack a damaged zip
  // or start a truncated package.
  if (abortRequested_ || transferState().AbortRequested) {
    return interrupted(false);
  }
  if (!*completed) {
    return {Outcome::DownloadIncomplete,
            withReason(texts::kNotCompleted, downloader_.failureReason())};
  }
  JobResult result = install(choice, info);
  // An interrupt that came after the switch had finished changes nothing: it is installed.
  if (result.outcome != Outcome::Installed &&
      (abortRequested_ || views_.extraction.progressCancelled())) {
    return interrupted(true);
  }
  return result;
}

// Only the file just fetched is installed: a file of the other kind that an earlier
// download left (a partial zip, an old package) is not touched.
JobResult UpdateJob::install(Choice choice, const UpdateInfo& info) {
  const std::string& localName = downloader_.TargetFile();
  if (localName.empty() || !fs::fileExists(localName)) {
    return {Outcome::InstallationFailed, std::string(texts::kNotInstalled)};
  }
  return choice == Choice::Zip ? zipInstaller_.install(localName, info)
                               : packageStarter_.start(localName, info);
}

JobResult UpdateJob::descriptorUnusable() const {
  return {Outcome::DescriptorUnusable,
          withReason(std::string(texts::kNoDescriptor) + downloader_.descriptorAddress(),
                     downloader_.failureReason())};
}

JobResult UpdateJob::interrupted(bool downloadCompleted) const {
  return {Outcome::Interrupted,
          std::string(downloadCompleted ? texts::kInterruptedInstallation : texts::kInterrupted)};
}

} // namespace vakdune::app
