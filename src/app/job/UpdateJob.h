#pragma once

#include "app/descriptor/UpdateDescriptor.h"
#include "app/download/DownloadView.h"
#include "app/download/Downloader.h"
#include "app/install/ExtractionProgress.h"
#include "app/install/PackageStarter.h"
#include "app/install/ZipInstaller.h"
#include "app/job/Choice.h"
#include "app/job/MirrorFault.h"
#include "app/job/Outcome.h"
#include "app/state/InstalledVersions.h"
#include "platform/Dialogs.h"
#include "platform/JobLock.h"
#include "platform/Settings.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vakdune::app {

// What becomes of versions lower than the installed ones when the descriptor's signature
// verified: refused (the unattended job), installed once the user says Yes to a question
// (the window), or installed (vakdune-update --allow-downgrade). Lower versions of an
// unsigned descriptor are installed in any case, with a status line.
enum class Downgrade { Refuse, AskUser, Allow };

// What a front end hands the job beside the settings.
struct JobOptions {
  std::string logPath = std::string(texts::kLogFileName);
  // Times the transfer's rate and display refreshes; tests give a clock of their own.
  TransferProgress::Clock clock = SteadyClock::now;
  // Where an earlier build recorded the installed versions per user; taken over once into
  // the engine folder's job folder. Tests point it into their own folder.
  std::string earlierInstalledStatePath = earlierBuildsInstalledStatePath();
  // The window asks about the first publisher and records a Yes; an unattended job asks
  // nobody and refuses a package until TrustedPublishers names one.
  PublisherConfirmation publisherConfirmation = PublisherConfirmation::Never;
  std::function<void(const std::vector<std::string>&)> recordTrustedPublishers;
  PackageChecks packageChecks = systemPackageChecks();
  Downgrade downgrade = Downgrade::Refuse;
  // With several mirrors: how a wait between rounds over them, or for a mirror's
  // Retry-After, is spent; empty: asleep, with the view's events handled and Abort heard.
  // Tests give one that records the wait and returns at once.
  std::function<void(std::chrono::seconds)> waitBetweenMirrors;
};

// What an unattended run does beyond fetching the descriptor.
struct RunRequest {
  enum class Mode {
    Update,    // install unless the installed versions are the descriptor's
    CheckOnly, // only compare
    Force,     // install whatever is installed
  };
  Choice choice = Choice::Zip;
  Mode mode = Mode::Update;
  // Wait for another job to end, or end at once with AnotherJobRunning.
  bool waitForAnotherJob = true;
  // Told once when the run has to wait for another job, and when the descriptor's
  // versions are known.
  std::function<void()> onWaitingForAnotherJob;
  std::function<void(const UpdateInfo&)> onVersionsRead;
};

// One update of the engine folder, in named steps: settle what an interrupted
// installation left, fetch and read the descriptor, compare its versions with the
// installed ones, download the zip or the package, check and install it, record the
// versions. One job at a time runs on an engine folder: every step that changes something
// holds the job lock in the engine folder's job folder (JobFolder), which every other
// job on that engine folder takes too, whichever user runs it. The job folder is made with
// the lock; a job refuses to run (changing nothing) when what it finds there cannot be
// trusted. The window runs the steps as its user asks for them; an unattended front end
// runs them all at once:
//
//   UpdateJob job({downloadView, extractionView, dialogs}, settings);
//   const JobResult result = job.run({.choice = Choice::Zip});
//   print(result.reason);
//   return exitStatusOf(result.outcome);
//
// Abort (requestAbort) stops a transfer at once: the network wait in progress ends (the
// view handles its events during the waits, so the window's Abort is heard there); an
// extraction stops when its progress view says it was cancelled.
class UpdateJob {
public:
  struct Views {
    DownloadView& download;
    ExtractionProgressView& extraction;
    Dialogs& dialogs;
  };

  UpdateJob(Views views, Settings settings, JobOptions options = {});
  UpdateJob(const UpdateJob&) = delete;
  UpdateJob& operator=(const UpdateJob&) = delete;
  ~UpdateJob();

  // Settles an installation that a crash interrupted, when no other job holds the lock
  // (a journal another job is writing is no interrupted one). A status line says what was
  // done. Nothing when all is settled; InstallationFailed when the journal could not be
  // settled, which nothing may be installed over, or when the settings name no engine
  // folder (an error box says so).
  [[nodiscard]] std::optional<JobResult> settleInterruptedInstallation();
  // Fetches and reads the descriptor. Values the program must not use count as missing
  // (empty names). With RequireSignedUpdates=required its signature is fetched right
  // after it and checked: a descriptor the signing rules refuse has empty values and a
  // Refusal, which a status line shows. Nothing when the fetch was cancelled or failed
  // with an error shown.
  [[nodiscard]] std::optional<UpdateInfo> fetchDescriptor();
  // Whether the installed versions are the descriptor's; none recorded is not current.
  [[nodiscard]] bool isCurrent(const UpdateInfo& info) const;
  // Downloads the chosen form and installs it, under the job lock and after settling what
  // another job left. "下载(&D)" is refused meanwhile.
  JobResult download(Choice choice, const UpdateInfo& info);
  // Every step, as an unattended run takes them. A run that held the job lock records its
  // outcome in the job folder's status.ini (JobStatus).
  JobResult run(const RunRequest& request);

  // The running transfer stops at once, the descriptor's fetch too; the job then ends as
  // Interrupted.
  void requestAbort();

  // Whether another process's job holds the lock at this moment.
  [[nodiscard]] bool anotherJobRunning() const;
  // True from the start of a download until its installation has returned.
  [[nodiscard]] bool busy() const noexcept { return busy_; }
  [[nodiscard]] const TransferState& transferState() const noexcept { return downloader_.State; }
  [[nodiscard]] const Downloader& downloader() const noexcept { return downloader_; }
  [[nodiscard]] zip::TZipArchiver& archiver() noexcept { return zipInstaller_.Archiver; }
  [[nodiscard]] ExtractionProgress& extractionProgress() noexcept { return extractionProgress_; }
  [[nodiscard]] const Settings& settings() const noexcept { return settings_; }

private:
  class BusyScope;

  [[nodiscard]] std::optional<JobResult> settleUnderLock();
  [[nodiscard]] JobResult runUnderLock(const RunRequest& request);
  // The steps after the lock's, against the downloader's server.
  [[nodiscard]] JobResult runOnServer(const RunRequest& request);
  // The steps on one mirror after another, round after round, until one serves the
  // descriptor and its file, a failure that another mirror would not mend ends the run,
  // or the rounds are over.
  [[nodiscard]] JobResult runOverMirrors(const RunRequest& request,
                                         const std::vector<std::string>& mirrors);
  // Whether a run that failed on the mirror goes on to the next (MirrorVerdict).
  [[nodiscard]] MirrorVerdict verdictOnMirror(const JobResult& result) const;
  // Shows what the latest attempt kept back, as a single-server run would have.
  void showFailureKeptBack(const JobResult& result) const;
  void waitForMirrors(std::chrono::seconds delay, const std::string& line);
  void recordStatus(const JobResult& result) const;
  [[nodiscard]] JobResult refuseEmptyEngineFolder() const;
  [[nodiscard]] JobResult refuseToRun(const std::exception& error) const;
  [[nodiscard]] JobResult downloadAndInstall(Choice choice, const UpdateInfo& info);
  [[nodiscard]] JobResult install(Choice choice, const UpdateInfo& info);
  // DescriptorUnreachable or DescriptorUnusable, with the descriptor's address and why.
  [[nodiscard]] JobResult descriptorUnusable(Outcome outcome) const;
  [[nodiscard]] JobResult refused(const std::string& line) const;
  // What the engine folder's record says; nothing when there is none or it cannot be read.
  [[nodiscard]] std::optional<InstalledVersions> installedVersions() const;
  // A verified descriptor's versions lower than the installed ones: refused, unless the
  // Downgrade option lets them pass (asking the user when `mayAsk`); an unsigned
  // descriptor's only get a status line (unless `quiet`). Nothing when they may be
  // installed.
  [[nodiscard]] std::optional<JobResult> refuseOlderVersions(const UpdateInfo& info, bool mayAsk,
                                                             bool quiet);
  // The downloaded file against the size and SHA-256 a verified descriptor names; a file
  // that differs is set aside and refused before anything is extracted or started.
  [[nodiscard]] std::optional<JobResult> refuseUnsignedFile(Choice choice, const UpdateInfo& info);
  [[nodiscard]] JobResult interrupted(bool downloadCompleted) const;

  Views views_;
  Settings settings_;
  JobOptions options_;
  Downloader downloader_;
  ZipInstaller zipInstaller_;
  PackageStarter packageStarter_;
  ExtractionProgress extractionProgress_;
  bool abortRequested_ = false;
  bool busy_ = false;
  // While a run goes over several mirrors, a failed download shows no box: another mirror
  // may still serve, and the run shows the last failure once at its end.
  bool overMirrors_ = false;
};

} // namespace vakdune::app
