#include "app/job/UpdateJob.h"

#include "app/AppTexts.h"
#include "app/descriptor/SignedSection.h"
#include "app/descriptor/Versions.h"
#include "app/download/SignedFileCheck.h"
#include "app/install/StagedSwitch.h"
#include "app/job/DescriptorFetch.h"
#include "app/state/InstalledVersions.h"
#include "app/state/JobFolder.h"
#include "app/state/JobStatus.h"
#include "platform/FileSystem.h"
#include "platform/ScopeExit.h"
#include "platform/ServerList.h"

#include <algorithm>
#include <ctime>
#include <thread>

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

// One of the descriptor's versions that is lower than the installed one.
struct LowerVersion {
  std::string_view name; // for the status line
  std::string_view word; // for the window's question
  std::string offered;
  std::string installed;
};

std::vector<LowerVersion> lowerVersions(const UpdateInfo& info,
                                        const std::optional<InstalledVersions>& installed) {
  std::vector<LowerVersion> lower;
  if (!installed) {
    return lower;
  }
  // Versions that are no dotted numbers cannot be ordered, and are not held back.
  const auto isLower = [](const std::string& offered, const std::string& current) {
    const auto order = compareVersions(offered, current);
    return order && std::is_lt(*order);
  };
  if (isLower(info.DatVersionValue, installed->datVersion)) {
    lower.push_back({texts::kDatVersionName, texts::kDatVersionWord, info.DatVersionValue,
                     installed->datVersion});
  }
  if (isLower(info.EngineVersionValue, installed->engineVersion)) {
    lower.push_back({texts::kEngineVersionName, texts::kEngineVersionWord, info.EngineVersionValue,
                     installed->engineVersion});
  }
  return lower;
}

std::string olderText(std::string_view prefix, const LowerVersion& version) {
  return std::string(prefix) + std::string(version.name) + version.offered +
         std::string(texts::kOlderThanInstalled) + version.installed;
}

std::string downgradeQuestion(const std::vector<LowerVersion>& lower) {
  std::string question;
  for (const LowerVersion& version : lower) {
    question += texts::kDowngradeLinePrefix;
    question += version.word;
    question += version.offered;
    question += texts::kDowngradeLineMiddle;
    question += version.installed;
    question += texts::kDowngradeLineEnd;
  }
  return question + std::string(texts::kDowngradeQuestion);
}

bool expired(const UpdateInfo& info) {
  const std::optional<std::time_t> expires = ParseUtcTime(info.Signed.Expires);
  return !expires || *expires <= std::time(nullptr);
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

// The window's fetch: with several mirrors, the first that serves the descriptor, in one
// pass; the download that follows takes its file from the same mirror.
std::optional<UpdateInfo> UpdateJob::fetchDescriptor() {
  const std::optional<std::vector<std::string>> mirrors =
      parseServerList(settings_.updateServerHost);
  if (!mirrors || mirrors->size() < 2) {
    return fetchCheckedDescriptor(downloader_, settings_, views_.download);
  }
  downloader_.setDescriptorFailureBox(false);
  const ScopeExit restore([this] { downloader_.setDescriptorFailureBox(true); });
  std::optional<UpdateInfo> info;
  for (const std::string& mirror : *mirrors) {
    views_.download.appendStatusLine(std::string(texts::kTryingMirror) + mirror);
    downloader_.setServerHost(mirror);
    info = fetchCheckedDescriptor(downloader_, settings_, views_.download);
    if (abortRequested_ || downloader_.State.AbortRequested || downloader_.descriptorFetched()) {
      return info;
    }
    const JobResult failed{Outcome::DescriptorUnreachable, downloader_.failureReason()};
    const bool moveOn = verdictOnMirror(failed).moveOn;
    views_.download.appendStatusLine(
        std::string(texts::kMirrorPrefix) + mirror + std::string(texts::kMirrorFailed) +
        failed.reason + std::string(moveOn ? texts::kMirrorNext : texts::kMirrorStays));
    if (!moveOn) {
      break;
    }
  }
  showFailureKeptBack({Outcome::DescriptorUnreachable, {}});
  return info;
}

bool UpdateJob::isCurrent(const UpdateInfo& info) const {
  // The descriptor's SHA-256 beside them does not count: a set signed again by a mirror
  // is the same set.
  const std::optional<InstalledVersions> installed = installedVersions();
  return installed && installed->datVersion == info.DatVersionValue &&
         installed->engineVersion == info.EngineVersionValue;
}

std::optional<InstalledVersions> UpdateJob::installedVersions() const {
  try {
    return readInstalledVersions(settings_.engineFolder);
  } catch (const std::exception&) {
    return std::nullopt; // the installation then says why it refuses
  }
}

std::optional<JobResult> UpdateJob::refuseOlderVersions(const UpdateInfo& info, bool mayAsk,
                                                        bool quiet) {
  const std::vector<LowerVersion> lower = lowerVersions(info, installedVersions());
  if (lower.empty()) {
    return std::nullopt;
  }
  if (!info.SignatureVerified) {
    // A forged descriptor's high version, once installed, would otherwise hold back every
    // genuine update for good.
    for (const LowerVersion& version : lower) {
      if (!quiet) {
        views_.download.appendStatusLine(olderText(texts::kOlderUnsignedPrefix, version) +
                                         std::string(texts::kOlderUnsignedSuffix));
      }
    }
    return std::nullopt;
  }
  if (options_.downgrade == Downgrade::Allow) {
    return std::nullopt;
  }
  if (mayAsk && options_.downgrade == Downgrade::AskUser &&
      views_.dialogs.confirm(downgradeQuestion(lower), {DialogButton::Yes, DialogButton::No},
                             DialogButton::No, DialogButton::No) == DialogButton::Yes) {
    return std::nullopt;
  }
  return refused(olderText(texts::kOlderRefusedPrefix, lower.front()));
}

std::optional<JobResult> UpdateJob::refuseUnsignedFile(Choice choice, const UpdateInfo& info) {
  if (std::optional<std::string> line = refusedDownload(downloader_.TargetFile(), info, choice)) {
    return refused(*line);
  }
  return std::nullopt;
}

JobResult UpdateJob::refused(const std::string& line) const {
  views_.download.appendStatusLine(line);
  return {Outcome::UpdateRefused, line};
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
  if (!info.Refusal.empty()) {
    return refused(info.Refusal);
  }
  // The window may have shown the descriptor for longer than it was valid.
  if (info.SignatureVerified && expired(info)) {
    return refused(std::string(texts::kDescriptorRefused) +
                   std::string(texts::kDescriptorExpiredPrefix) + info.Signed.Expires +
                   std::string(texts::kDescriptorExpiredSuffix));
  }
  if (std::optional<JobResult> older = refuseOlderVersions(info, true, false)) {
    return *older;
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
  JobResult result = runUnderLock(request);
  recordStatus(result);
  return result;
}

// The steps of an unattended run once it holds the job lock.
JobResult UpdateJob::runUnderLock(const RunRequest& request) {
  if (std::optional<JobResult> failed = settleUnderLock()) {
    return *failed;
  }
  // One server runs as it always has: one attempt, no status line about mirrors.
  const std::optional<std::vector<std::string>> mirrors =
      parseServerList(settings_.updateServerHost);
  if (!mirrors || mirrors->size() < 2) {
    return runOnServer(request);
  }
  return runOverMirrors(request, *mirrors);
}

// A run takes the descriptor and its file from one mirror: a file from another could
// belong to another set than the descriptor that names it, so a mirror that fails
// anywhere on the way sends the whole run, the descriptor included, to the next one.
JobResult UpdateJob::runOverMirrors(const RunRequest& request,
                                    const std::vector<std::string>& mirrors) {
  constexpr int kRounds = 3;
  using Clock = std::chrono::steady_clock;
  // When each mirror may be asked again (its Retry-After); whether it is left out of
  // the next round (it asked for longer than the job waits).
  std::vector<std::optional<Clock::time_point>> notBefore(mirrors.size());
  std::vector<bool> leftOut(mirrors.size(), false);
  overMirrors_ = true;
  downloader_.setDescriptorFailureBox(false);
  const ScopeExit restore([this, &mirrors] {
    overMirrors_ = false;
    downloader_.setDescriptorFailureBox(true);
    downloader_.setServerHost(mirrors.front());
  });
  JobResult last;
  for (int round = 1; round <= kRounds; ++round) {
    if (round > 1 && settings_.mirrorRetryDelaySeconds > 0) {
      const std::chrono::seconds delay{settings_.mirrorRetryDelaySeconds << (round - 2)};
      waitForMirrors(delay, std::string(texts::kMirrorWaitingPrefix) +
                                std::to_string(delay.count()) +
                                std::string(texts::kMirrorWaitingForRound));
    }
    for (size_t i = 0; i < mirrors.size() && !abortRequested_; ++i) {
      if (leftOut[i]) {
        leftOut[i] = false;
        continue;
      }
      if (notBefore[i] && *notBefore[i] > Clock::now()) {
        const auto rest = std::chrono::ceil<std::chrono::seconds>(*notBefore[i] - Clock::now());
        waitForMirrors(rest, std::string(texts::kMirrorWaitingPrefix) +
                                 std::to_string(rest.count()) +
                                 std::string(texts::kMirrorWaitingRetryAfter) + mirrors[i] +
                                 std::string(texts::kMirrorRetryAfterSuffix));
      }
      if (abortRequested_) {
        break;
      }
      std::string trying = std::string(texts::kTryingMirror) + mirrors[i];
      if (round > 1) {
        trying += std::string(texts::kMirrorRoundPrefix) + std::to_string(round) +
                  std::string(texts::kMirrorRoundOf) + std::to_string(kRounds) +
                  std::string(texts::kMirrorRoundSuffix);
      }
      views_.download.appendStatusLine(trying);
      downloader_.setServerHost(mirrors[i]);
      last = runOnServer(request);
      if (last.outcome != Outcome::DescriptorUnreachable &&
          last.outcome != Outcome::DownloadIncomplete) {
        return last;
      }
      const MirrorVerdict verdict = verdictOnMirror(last);
      const std::string failed = std::string(texts::kMirrorPrefix) + mirrors[i] +
                                 std::string(texts::kMirrorFailed) + last.reason;
      if (!verdict.moveOn) {
        views_.download.appendStatusLine(failed + std::string(texts::kMirrorStays));
        showFailureKeptBack(last);
        return last;
      }
      views_.download.appendStatusLine(failed + std::string(texts::kMirrorNext));
      notBefore[i].reset();
      if (verdict.retryAfter && *verdict.retryAfter > kLongestRetryAfter) {
        leftOut[i] = true;
        views_.download.appendStatusLine(std::string(texts::kMirrorPrefix) + mirrors[i] +
                                         std::string(texts::kMirrorRetryAfterTooLong));
      } else if (verdict.retryAfter) {
        notBefore[i] = Clock::now() + *verdict.retryAfter;
      }
    }
    if (abortRequested_) {
      return interrupted(false);
    }
  }
  showFailureKeptBack(last);
  last.reason = std::string(texts::kEveryMirrorFailed) + last.reason;
  return last;
}

MirrorVerdict UpdateJob::verdictOnMirror(const JobResult& result) const {
  // A file larger than its signed size is refused wherever it comes from.
  if (abortRequested_ ||
      (result.outcome == Outcome::DownloadIncomplete && downloader_.sizeLimitExceeded())) {
    return {};
  }
  return verdictOn(downloader_.lastError(), downloader_.HttpClient1.Response.header("Retry-After"),
                   std::chrono::system_clock::now());
}

void UpdateJob::showFailureKeptBack(const JobResult& result) const {
  const std::exception_ptr& error = downloader_.lastError();
  if (!error) {
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& shown) {
    if (result.outcome == Outcome::DescriptorUnreachable) {
      views_.dialogs.showMessage(shown.what());
    } else if (result.outcome == Outcome::DownloadIncomplete) {
      views_.dialogs.showDefaultError(shown.what());
    }
  }
}

void UpdateJob::waitForMirrors(std::chrono::seconds delay, const std::string& line) {
  views_.download.appendStatusLine(line);
  if (options_.waitBetweenMirrors) {
    options_.waitBetweenMirrors(delay);
    return;
  }
  const auto end = std::chrono::steady_clock::now() + delay;
  while (!abortRequested_ && std::chrono::steady_clock::now() < end) {
    views_.download.processEventsDuringWait();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(100), end - std::chrono::steady_clock::now()));
  }
}

// The steps after fetching the descriptor, on the downloader's server.
JobResult UpdateJob::runOnServer(const RunRequest& request) {
  const std::optional<UpdateInfo> info =
      fetchCheckedDescriptor(downloader_, settings_, views_.download);
  if (abortRequested_) {
    return interrupted(false);
  }
  if (info && !info->Refusal.empty()) {
    return {Outcome::UpdateRefused, info->Refusal};
  }
  if (!info || (info->ZipName.empty() && info->PackageName.empty())) {
    return descriptorUnusable(downloader_.descriptorFetched() ? Outcome::DescriptorUnusable
                                                              : Outcome::DescriptorUnreachable);
  }
  if (request.onVersionsRead) {
    request.onVersionsRead(*info);
  }
  const bool current = isCurrent(*info);
  if (current && request.mode != RunRequest::Mode::Force) {
    return {Outcome::AlreadyCurrent, std::string(texts::kAlreadyCurrent)};
  }
  const bool checkOnly = request.mode == RunRequest::Mode::CheckOnly;
  if (std::optional<JobResult> older = refuseOlderVersions(*info, false, checkOnly)) {
    return *older;
  }
  if (checkOnly) {
    return {Outcome::UpdateAvailable, std::string(texts::kUpdateAvailable)};
  }
  return downloadAndInstall(request.choice, *info);
}

// Written under the lock, so the record is the latest run's and no other job's. A record
// that cannot be written changes no outcome: the definitions are what the run left, and
// the error says why monitoring may find the record stale.
void UpdateJob::recordStatus(const JobResult& result) const {
  try {
    const JobFolder folder = JobFolder::open(settings_.engineFolder);
    recordJobStatus(folder, statusAfterRun(readJobStatus(folder), result.outcome,
                                           std::chrono::system_clock::now(),
                                           readInstalledVersions(folder)));
  } catch (const std::exception& error) {
    views_.dialogs.showError(std::string(texts::kStatusNotRecorded) + error.what());
  }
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
    if (!overMirrors_) {
      views_.dialogs.showDefaultError(error.what());
    }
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
  if (std::optional<JobResult> refusedFile = refuseUnsignedFile(choice, info)) {
    return *refusedFile;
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

JobResult UpdateJob::descriptorUnusable(Outcome outcome) const {
  return {outcome, withReason(std::string(texts::kNoDescriptor) + downloader_.descriptorAddress(),
                              downloader_.failureReason())};
}

JobResult UpdateJob::interrupted(bool downloadCompleted) const {
  return {Outcome::Interrupted,
          std::string(downloadCompleted ? texts::kInterruptedInstallation : texts::kInterrupted)};
}

} // namespace vakdune::app
