// vakdune-update: the window's whole job without a window, for scheduled runs.
//
// Reads the settings file, fetches the update descriptor, compares its versions with the
// installed ones and, unless they match, downloads the zip (or, with --package, the
// self-installing package) and installs it exactly as the window does after a completed
// transfer. One job runs at a time (the lock the window takes too). SIGINT and SIGTERM
// stop it like Abort. Exit status: 0 updated or already current, 1 failed, 2 bad
// arguments or settings, 3 an update is available (--check).

#include "CommandLine.h"
#include "TerminalDownloadView.h"
#include "app/AppTexts.h"
#include "app/Downloader.h"
#include "app/ExtractionProgress.h"
#include "app/InstalledState.h"
#include "app/StagedInstallation.h"
#include "app/UpdateDescriptor.h"
#include "app/UpdateInstaller.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/JobLock.h"
#include "platform/ProgramStart.h"
#include "platform/ScopeExit.h"
#include "platform/SettingsFile.h"
#include "platform/WorkFolder.h"
#include "platform/signature/Authenticode.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace vakdune;

constexpr std::string_view kTool = "vakdune-update";
constexpr std::string_view kUsage =
    "usage: vakdune-update [--config FILE] [--work-folder DIR] [--check | --force] [--package]\n"
    "                      [--quiet] [--no-wait]\n"
    "       vakdune-update --help | --version\n"
    "Fetches the update descriptor and, when its versions are not the installed ones,\n"
    "downloads and installs the definition zip.\n"
    "  --config FILE      read the settings from FILE instead of the user's settings file\n"
    "  --work-folder DIR  download into DIR (created when missing); over the WorkFolder setting\n"
    "  --check            only compare: exit 0 when current, 3 when an update is available\n"
    "  --force            download and install even when the versions are current\n"
    "  --package          download the self-installing package and start it once its\n"
    "                     signature verifies (needs the TrustedPublishers setting)\n"
    "  --quiet            print nothing but the result line and errors (also when\n"
    "                     standard error is no terminal)\n"
    "  --no-wait          exit 1 at once when another update is running\n"
    "Exit status: 0 updated or already current, 1 failed, 2 bad arguments or settings,\n"
    "3 an update is available (--check).\n";

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitSettings = 2;
constexpr int kExitUpdateAvailable = 3;

// The texts this tool adds; the window's own texts come from the application logic.
constexpr std::string_view kAlreadyCurrent = "already current";
constexpr std::string_view kUpdateAvailable = "update available";
constexpr std::string_view kAnotherUpdateRunning = app::texts::kAnotherUpdateRunning;
constexpr std::string_view kInterrupted =
    "interrupted; a partial download stays and is resumed by the next run";
constexpr std::string_view kInterruptedInstallation =
    "interrupted; the engine folder is unchanged and the downloaded file stays for the next run";
constexpr std::string_view kNoDescriptor = "cannot read the update descriptor at ";
constexpr std::string_view kNotCompleted = "the download did not complete";
constexpr std::string_view kNotInstalled = "the update was not installed";
constexpr std::string_view kPackageRefused = "the package's signature is not trusted";
constexpr std::string_view kStartingPackage = "Starting the package ";

volatile std::sig_atomic_t gInterrupted = 0;

void noteInterrupt(int) {
  gInterrupted = 1;
}

// Without SA_RESTART, so a wait for the lock ends when the user interrupts it.
void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = noteInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM}) {
    sigaction(signal, &action, nullptr);
  }
}

bool interrupted() {
  return gInterrupted != 0;
}

struct Request {
  std::optional<std::string> config;
  std::optional<std::string> workFolder;
  bool check = false;
  bool force = false;
  bool package = false;
  bool quiet = false;
  bool noWait = false;
};

void printResult(std::string_view text) {
  std::fprintf(stdout, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
}

void printError(std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(kTool.size()), kTool.data(),
               static_cast<int>(text.size()), text.data());
}

// The boxes of the window, without anybody to ask: questions take their default answer
// (a partial download is resumed), plain messages go to standard output unless quiet,
// errors to standard error. What was shown decides the run's outcome.
class UpdateDialogs final : public Dialogs {
public:
  explicit UpdateDialogs(bool quiet) : Dialogs(std::string(kTool)), quiet_(quiet) {}

  DialogButton ask(const MessageRequest& request) override {
    if (request.icon == DialogIcon::Error) {
      errorShown_ = true;
      printError(request.text);
    } else if (request.buttons.size() <= 1) {
      messages_.push_back(request.text);
      if (!quiet_) {
        printResult(request.text);
      }
    }
    return request.defaultButton != DialogButton::None ? request.defaultButton : DialogButton::Ok;
  }
  std::optional<std::string> input(const InputRequest&) override { return std::nullopt; }

  [[nodiscard]] bool errorShown() const noexcept { return errorShown_; }
  [[nodiscard]] bool shown(std::string_view text) const {
    return std::find(messages_.begin(), messages_.end(), text) != messages_.end();
  }

private:
  bool quiet_;
  bool errorShown_ = false;
  std::vector<std::string> messages_;
};

// The extraction's progress on the terminal's progress line; an interrupt is its Cancel.
class TerminalExtractionView final : public app::ExtractionProgressView {
public:
  explicit TerminalExtractionView(tools::TerminalDownloadView& line) : line_(line) {}

  void showWindow(const std::string& caption) override { caption_ = caption; }
  void hideWindow() override { line_.clearProgressLine(); }
  void setOverallProgress(int percent) override {
    line_.drawProgress(percent, std::to_string(percent) + "%  " + caption_ + "  " + file_);
  }
  void setFileProgress(int) override {}
  void setFileLabel(const std::string& text) override { file_ = text; }
  [[nodiscard]] bool progressCancelled() const override { return interrupted(); }
  void clearProgressCancelled() override {}
  void processPendingEvents() override {}

private:
  tools::TerminalDownloadView& line_;
  std::string caption_;
  std::string file_;
};

// The download display; between blocks it turns an interrupt into Abort.
class UpdateDownloadView final : public tools::TerminalDownloadView {
public:
  using TerminalDownloadView::TerminalDownloadView;
  void setAbort(std::function<void()> abort) { abort_ = std::move(abort); }
  void processPendingEvents() override {
    if (interrupted() && abort_) {
      abort_();
    }
  }

private:
  std::function<void()> abort_;
};

std::optional<int> parseRequest(int argc, char** argv, Request& request) {
  tools::CommandLine commandLine(kTool, kUsage);
  commandLine.option("--config", [&request](const std::string& value) {
    request.config = value;
    return !value.empty();
  });
  commandLine.workFolderOption(request.workFolder);
  commandLine.flag("--check", [&request] { request.check = true; });
  commandLine.flag("--force", [&request] { request.force = true; });
  commandLine.flag("--package", [&request] { request.package = true; });
  commandLine.flag("--quiet", [&request] { request.quiet = true; });
  commandLine.flag("--no-wait", [&request] { request.noWait = true; });
  if (const auto exitNow = commandLine.parse(argc, argv, 0, 0)) {
    return exitNow;
  }
  if (request.check && request.force) {
    return commandLine.refuse("--check and --force exclude each other");
  }
  return std::nullopt;
}

// The settings of the run, or the exit status when they are unusable. A missing default
// settings file means the defaults, as in the window; a file named by --config must exist.
std::optional<int> loadSettings(const Request& request, Settings& settings,
                                std::string& settingsPath) {
  settingsPath = request.config.value_or(defaultSettingsPath());
  LoadedSettings loaded = request.config || fs::fileExists(settingsPath)
                              ? readSettingsFile(settingsPath)
                              : LoadedSettings{};
  for (const std::string& problem : loaded.problems) {
    printError(std::string(settingsPath).append(": ").append(problem));
  }
  if (!loaded.problems.empty()) {
    return kExitSettings;
  }
  settings = std::move(loaded.settings);
  if (request.package && settings.trustedPublishers.empty()) {
    printError("--package needs a trusted publisher: add the line \"TrustedPublishers=<the "
               "signer's name>\" to the [General] section of " +
               settingsPath + " (several names separated by commas)");
    return kExitSettings;
  }
  if (request.workFolder) {
    settings.workFolder = *request.workFolder;
  }
  return std::nullopt;
}

class UpdateRun {
public:
  UpdateRun(const Request& request, Settings settings)
      : request_(request), settings_(std::move(settings)), view_({!request.quiet, !request.quiet}),
        dialogs_(request.quiet), extractionView_(view_), extractionProgress_(extractionView_),
        downloader_(view_, dialogs_, settings_),
        installer_(view_, dialogs_, settings_.engineFolder, packageLauncher(),
                   installedStatePath_) {
    view_.setAbort([this] { downloader_.Button2Click(); });
    extractionProgress_.follow(installer_);
    downloader_.setInstaller(&installer_);
  }

  int run() {
    const ScopeExit endProgressLine([this] { view_.clearProgressLine(); });
    if (!settledInterruptedInstallation()) {
      return kExitFailed;
    }
    const std::optional<app::UpdateInfo> info = fetchDescriptor();
    if (!info) {
      return kExitFailed;
    }
    if (!request_.quiet) {
      printResult(app::CaptionWithVersions("", *info));
    }
    const bool current = isCurrent(*info);
    if (request_.check) {
      printResult(current ? kAlreadyCurrent : kUpdateAvailable);
      return current ? kExitDone : kExitUpdateAvailable;
    }
    if (current && !request_.force) {
      printResult(kAlreadyCurrent);
      return kExitDone;
    }
    return downloadAndInstall(*info);
  }

private:
  // The publishers come from the settings only: nobody is asked, and a run never adds one.
  app::PackageLauncher packageLauncher() {
    app::PackageLauncher launcher;
    launcher.verify = [this](const std::string& path, const std::vector<std::string>& publishers) {
      TrustPolicy policy;
      policy.trustedPublishers = publishers;
      const SignatureVerdict verdict = verifyCodeSignature(path, policy);
      if (!verdict.trusted) {
        printError(std::string(kPackageRefused) + ": " + verdict.reason);
      }
      packageTrusted_ = verdict.trusted;
      return app::PackageVerdict{verdict.trusted, verdict.publisher, verdict.reason};
    };
    launcher.start = [this](const std::string& path) {
      view_.appendStatusLine(std::string(kStartingPackage) + path);
      startProgram(path);
    };
    launcher.recordPublishers = [](const std::vector<std::string>&) {};
    launcher.trustedPublishers = settings_.trustedPublishers;
    return launcher;
  }

  std::optional<app::UpdateInfo> fetchDescriptor() {
    std::optional<app::UpdateInfo> info = downloader_.FetchUpdateDescriptor();
    if (!info || (info->ZipName.empty() && info->PackageName.empty())) {
      printError(std::string(kNoDescriptor) + downloader_.descriptorAddress() + reasonSuffix());
      return std::nullopt;
    }
    return info;
  }

  // ": " and why the connection failed, or the last status line, flattened to one line.
  [[nodiscard]] std::string reasonSuffix() const {
    std::string reason = downloader_.connectionError().empty() ? view_.lastStatusLine()
                                                               : downloader_.connectionError();
    std::erase(reason, '\r');
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    return reason.empty() ? std::string() : ": " + reason;
  }

  // Runs under the job lock, so the journal it finds is one that no running job is still
  // writing; and before the installed versions are read, which a finished switch may only
  // record here. A journal that cannot be settled fails the run: installing over it would
  // lose what is needed to undo the earlier switch.
  bool settledInterruptedInstallation() {
    try {
      if (app::recoverInstallation(settings_.engineFolder, installedStatePath_) ==
          app::RecoveryOutcome::RolledBack) {
        view_.appendStatusLine(std::string(app::texts::kInstallationRolledBack));
      }
    } catch (const std::exception& error) {
      printError(error.what());
      return false;
    }
    return true;
  }

  // None recorded counts as not current.
  [[nodiscard]] bool isCurrent(const app::UpdateInfo& info) const {
    return app::readInstalledVersions(installedStatePath_) ==
           app::InstalledVersions{info.DatVersionValue, info.EngineVersionValue};
  }

  int downloadAndInstall(const app::UpdateInfo& info) {
    const std::string choice =
        request_.package ? std::string("package") : std::string(app::texts::kZipChoice);
    downloader_.Button1Click(choice, info);
    view_.clearProgressLine();
    // An interrupt that came after the switch had finished changes nothing: it is installed.
    if (installed()) {
      printResult(view_.statusPanel());
      return kExitDone;
    }
    if (interrupted()) {
      printError(downloadCompleted() ? kInterruptedInstallation : kInterrupted);
      return kExitFailed;
    }
    if (request_.package && packageTrusted_ == false) {
      return kExitFailed;
    }
    printError(dialogs_.errorShown() || downloadCompleted()
                   ? std::string(kNotInstalled)
                   : std::string(kNotCompleted) + reasonSuffix());
    return kExitFailed;
  }

  [[nodiscard]] bool installed() const {
    if (request_.package) {
      return packageTrusted_.value_or(false);
    }
    return dialogs_.shown(app::texts::kUpgradeSucceeded);
  }

  // The installer saw a completed download when it opened the archive or checked the
  // package; the status panel then shows the installation's text or its outcome.
  [[nodiscard]] bool downloadCompleted() const {
    return packageTrusted_.has_value() || view_.statusPanel() == app::texts::kUpdateIncomplete ||
           view_.statusPanel() == app::texts::kInstalling;
  }

  const Request& request_;
  Settings settings_;
  std::string installedStatePath_ = app::defaultInstalledStatePath();
  UpdateDownloadView view_;
  UpdateDialogs dialogs_;
  TerminalExtractionView extractionView_;
  app::ExtractionProgress extractionProgress_;
  app::Downloader downloader_;
  app::UpdateInstaller installer_;
  std::optional<bool> packageTrusted_;
};

// Holds the lock of the update job, waiting for another job unless told not to.
std::optional<int> takeJobLock(JobLock& lock, const Request& request) {
  if (lock.acquire(JobLock::Wait::No)) {
    return std::nullopt;
  }
  if (request.noWait) {
    printError(kAnotherUpdateRunning);
    return kExitFailed;
  }
  // Said even when quiet: a log that shows a run taking long should tell why.
  printError(std::string(kAnotherUpdateRunning) + "; waiting for it to end");
  if (!lock.acquire(JobLock::Wait::Yes)) {
    printError(interrupted() ? std::string(kInterrupted) : std::string(kAnotherUpdateRunning));
    return kExitFailed;
  }
  return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
  Request request;
  if (const auto exitNow = parseRequest(argc, argv, request)) {
    return *exitNow;
  }
  // Scheduled runs write into a log or a mail: the result line and errors only.
  request.quiet = request.quiet || !tools::standardErrorIsTerminal();
  Settings settings;
  std::string settingsPath;
  if (const auto exitNow = loadSettings(request, settings, settingsPath)) {
    return *exitNow;
  }
  catchInterrupts();
  try {
    enterWorkFolder(settings.workFolder);
    JobLock lock(defaultJobLockPath());
    if (const auto exitNow = takeJobLock(lock, request)) {
      return *exitNow;
    }
    UpdateRun run(request, settings);
    return run.run();
  } catch (const std::exception& error) {
    printError(error.what());
    return kExitFailed;
  }
}
