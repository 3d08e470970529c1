// vakdune-update: the window's whole job without a window, for scheduled runs.
//
// Reads the settings file and runs the update job: settles an installation an earlier run
// left unfinished, fetches the update descriptor, compares its versions with the installed
// ones and, unless they match, downloads the zip (or, with --package, the self-installing
// package) and installs it. One job runs at a time (the lock the window takes too).
// SIGINT and SIGTERM stop it like Abort, the network wait in progress included; so does
// the end of --max-time. The exit status follows from the job's outcome (exitStatusOf):
// 0 updated or already current, 1 failed, 2 bad arguments or settings, 3 an update is
// available (--check), 4 the network failed (no server, a transfer incomplete, a size,
// speed or time limit reached), 5 refused by the signing rules.
// Every run that held the job lock leaves its status in the engine folder's status.ini;
// then OnUpdateExecute or OnErrorExecute runs (JobHooks).
//
// With --mirror it is an organisation's signing mirror instead: it fetches the vendor's
// set, checks it, signs a copy of the descriptor that names the files' digests and sizes
// and an expiry, and publishes the set into a folder that a web or FTP server serves.

#include "CommandLine.h"
#include "TerminalDownloadView.h"
#include "ToolSettings.h"
#include "ToolTexts.h"
#include "app/AppTexts.h"
#include "app/descriptor/UpdateDescriptor.h"
#include "app/hooks/JobHooks.h"
#include "app/job/UpdateJob.h"
#include "app/mirror/SigningMirror.h"
#include "app/state/InstalledVersions.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/ScopeExit.h"
#include "platform/WorkFolder.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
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
    "                      [--allow-downgrade] [--quiet | --verbose] [--no-wait]\n"
    "                      [--max-time DURATION]\n"
    "       vakdune-update [--config FILE] [--work-folder DIR] --mirror DIR --sign-key KEY\n"
    "                      --sign-cert CERT [--sign-chain FILE] [--expires-in DAYS]\n"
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
    "  --quiet            print nothing unless something failed\n"
    "  --verbose          print the status lines also when standard error is no terminal\n"
    "  --no-wait          exit 1 at once when another update is running\n"
    "  --allow-downgrade  install a signed update whose versions are older than the\n"
    "                     installed ones\n"
    "  --mirror DIR       fetch the vendor's set, check it, sign a copy of its descriptor and\n"
    "                     publish the set under DIR/current (a signing mirror)\n"
    "  --sign-key KEY     the mirror's private key (PEM, unencrypted)\n"
    "  --sign-cert CERT   its certificate (PEM), with the code-signing usage\n"
    "  --sign-chain FILE  the intermediate certificates that lead to its root (PEM)\n"
    "  --expires-in DAYS  how long a published set stays valid (default 7)\n"
    "  --max-time DURATION\n"
    "                     end the run, as an interrupt does, once DURATION has passed\n"
    "                     (90s, 30m, 2h; a bare number counts seconds)\n"
    "Exit status: 0 updated, already current or published, 1 failed, 2 bad arguments or\n"
    "settings, 3 an update is available (--check), 4 the network failed: no server\n"
    "reachable, a transfer incomplete, or a size, speed or time limit reached, 5 refused\n"
    "by the signing rules (unsigned, expired, altered, or older than the installed\n"
    "version).\n";

constexpr int kExitFailed = 1;

volatile std::sig_atomic_t gInterrupted = 0;
volatile std::sig_atomic_t gTimeUp = 0;

void noteInterrupt(int) {
  gInterrupted = 1;
}

void noteTimeUp(int) {
  gTimeUp = 1;
}

// Without SA_RESTART, so a wait for the lock ends when the signal comes.
void catchSignal(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void catchInterrupts() {
  for (const int signal : {SIGINT, SIGTERM}) {
    catchSignal(signal, noteInterrupt);
  }
}

// The end of --max-time comes as SIGALRM, so that it also ends a wait for the lock.
void armTimeLimit(std::chrono::seconds limit) {
  catchSignal(SIGALRM, noteTimeUp);
  ::alarm(static_cast<unsigned>(limit.count()));
}

bool interrupted() {
  return gInterrupted != 0;
}

bool timeUp() {
  return gTimeUp != 0;
}

// An interrupt and the end of --max-time stop the run alike; only the outcome differs.
bool stopRequested() {
  return interrupted() || timeUp();
}

// "90s", "30m", "2h" or a bare number of seconds; nothing for zero, another unit, or more
// seconds than the alarm clock counts.
std::optional<std::chrono::seconds> durationNamed(const std::string& text) {
  uint64_t count = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, count);
  if (stop == text.data() || error != std::errc() || end - stop > 1) {
    return std::nullopt;
  }
  uint64_t unit = 1;
  if (stop != end) {
    switch (*stop) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    default: return std::nullopt;
    }
  }
  if (count == 0 || count > UINT_MAX / unit) {
    return std::nullopt;
  }
  return std::chrono::seconds(count * unit);
}

struct Request {
  std::optional<std::string> config;
  std::optional<std::string> workFolder;
  bool check = false;
  bool force = false;
  bool package = false;
  bool quiet = false;
  bool verbose = false;
  bool noWait = false;
  bool allowDowngrade = false;
  std::optional<std::string> mirror;
  SigningIdentity identity;
  std::optional<int> expiresInDays;
  std::optional<std::chrono::seconds> maxTime;
};

// What a run prints beside its errors, which always go to standard error.
struct Output {
  bool versionsAndResult = true; // the descriptor's versions and the result, a line each
  bool statusLines = true;       // the status list and the window's plain messages
  bool progressLine = true;      // a bar that redraws itself: on a terminal only
};

// On a terminal everything; off one (a log, the journal, a mail from cron) the versions
// and the result without the status list, unless asked for; --quiet nothing but what
// went wrong.
Output outputFor(const Request& request, bool terminal) {
  if (request.quiet) {
    return {false, false, false};
  }
  return {true, terminal || request.verbose, terminal};
}

void printResult(std::string_view text) {
  std::fprintf(stdout, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
}

void printError(std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(kTool.size()), kTool.data(),
               static_cast<int>(text.size()), text.data());
}

// The boxes of the window, without anybody to ask: questions take their default answer
// (a partial download is resumed), plain messages go to standard output with the status
// lines, errors to standard error.
class UpdateDialogs final : public Dialogs {
public:
  explicit UpdateDialogs(bool messages) : Dialogs(std::string(kTool)), messages_(messages) {}

  DialogButton ask(const MessageRequest& request) override {
    if (request.icon == DialogIcon::Error) {
      printError(request.text);
    } else if (request.buttons.size() <= 1 && messages_) {
      printResult(request.text);
    }
    return request.defaultButton != DialogButton::None ? request.defaultButton : DialogButton::Ok;
  }
  std::optional<std::string> input(const InputRequest&) override { return std::nullopt; }

private:
  bool messages_;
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
  [[nodiscard]] bool progressCancelled() const override { return stopRequested(); }
  void clearProgressCancelled() override {}
  void processPendingEvents() override {}

private:
  tools::TerminalDownloadView& line_;
  std::string caption_;
  std::string file_;
};

// The download display; between blocks, and while a network wait lasts, it turns an
// interrupt or the end of --max-time into Abort, which ends the wait in progress.
class UpdateDownloadView final : public tools::TerminalDownloadView {
public:
  using TerminalDownloadView::TerminalDownloadView;
  void setAbort(std::function<void()> abort) { abort_ = std::move(abort); }
  void processPendingEvents() override {
    if (stopRequested() && abort_) {
      abort_();
    }
  }

private:
  std::function<void()> abort_;
};

void addMirrorOptions(tools::CommandLine& commandLine, Request& request) {
  const auto text = [](std::string& into) {
    return [&into](const std::string& value) {
      into = value;
      return !value.empty();
    };
  };
  commandLine.option("--mirror", [&request](const std::string& value) {
    request.mirror = value;
    return !value.empty();
  });
  commandLine.option("--sign-key", text(request.identity.keyFile));
  commandLine.option("--sign-cert", text(request.identity.certificateFile));
  commandLine.option("--sign-chain", text(request.identity.chainFile));
  commandLine.option("--expires-in", [&request](const std::string& value) {
    int days = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, days);
    request.expiresInDays = days;
    return !value.empty() && error == std::errc() && stop == end && days > 0 && days <= 3650;
  });
}

std::optional<int> checkMirrorOptions(const tools::CommandLine& commandLine,
                                      const Request& request) {
  const bool signing = !request.identity.keyFile.empty() ||
                       !request.identity.certificateFile.empty() ||
                       !request.identity.chainFile.empty() || request.expiresInDays;
  if (!request.mirror) {
    return signing ? std::optional(commandLine.refuse(tools::texts::kSigningNeedsMirror))
                   : std::nullopt;
  }
#ifdef _WIN32
  return commandLine.refuse(tools::texts::kMirrorNeedsLinks);
#else
  if (request.check || request.force || request.package || request.allowDowngrade) {
    return commandLine.refuse(tools::texts::kMirrorExcludes);
  }
  if (request.identity.keyFile.empty() || request.identity.certificateFile.empty()) {
    return commandLine.refuse(tools::texts::kMirrorNeedsIdentity);
  }
  return std::nullopt;
#endif
}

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
  commandLine.flag("--verbose", [&request] { request.verbose = true; });
  commandLine.flag("--no-wait", [&request] { request.noWait = true; });
  commandLine.flag("--allow-downgrade", [&request] { request.allowDowngrade = true; });
  addMirrorOptions(commandLine, request);
  commandLine.option("--max-time", [&request](const std::string& value) {
    request.maxTime = durationNamed(value);
    return request.maxTime.has_value();
  });
  if (const auto exitNow = commandLine.parse(argc, argv, 0, 0)) {
    return exitNow;
  }
  if (request.check && request.force) {
    return commandLine.refuse(tools::texts::kCheckExcludesForce);
  }
  if (request.quiet && request.verbose) {
    return commandLine.refuse(tools::texts::kQuietExcludesVerbose);
  }
  return checkMirrorOptions(commandLine, request);
}

// The settings of the run, or the exit status when they are unusable: those of any tool
// (ToolSettings), and a trusted publisher before a package may be fetched.
std::optional<int> loadSettings(const Request& request, Settings& settings) {
  std::optional<tools::ToolSettings> loaded = tools::readToolSettings(kTool, request.config);
  if (!loaded) {
    return app::kExitBadArguments;
  }
  settings = std::move(loaded->settings);
  if (request.package && settings.trustedPublishers.empty()) {
    printError(std::string(tools::texts::kPackageNeedsPublisher) + loaded->path +
               std::string(tools::texts::kPackageNeedsPublisherEnd));
    return app::kExitBadArguments;
  }
  if (request.workFolder) {
    settings.workFolder = *request.workFolder;
  }
  return std::nullopt;
}

// Prints the job's result: what succeeded or only compared is the result; anything else
// is an error. Returns the exit status.
int report(const app::JobResult& result) {
  const int status = app::exitStatusOf(result.outcome);
  if (status == 0 || status == 3) {
    printResult(result.reason);
  } else {
    printError(result.reason);
  }
  return status;
}

// The job with the terminal standing in for the window's views and boxes.
class UpdateRun {
public:
  UpdateRun(const Request& request, const Settings& settings, Output output)
      : request_(request), output_(output), settings_(settings),
        view_({output.statusLines, output.progressLine}), dialogs_(output.statusLines),
        extractionView_(view_),
        job_({view_, extractionView_, dialogs_}, settings, jobOptions(request)) {
    view_.setAbort([this] { job_.requestAbort(); });
  }

  int run() {
    const ScopeExit endProgressLine([this] { view_.clearProgressLine(); });
    app::JobResult result = job_.run(runRequest());
    view_.clearProgressLine();
    if (timeUp() && result.outcome == app::Outcome::Interrupted) {
      result = {app::Outcome::TimeLimitReached,
                std::string(app::texts::kTimeLimitReached) + result.reason};
    }
    const int status = app::exitStatusOf(result.outcome);
    // What succeeded or only compared is the result; anything else is an error.
    if (status == 0 || status == 3) {
      if (output_.versionsAndResult) {
        printResult(result.reason);
      }
    } else {
      printError(result.reason);
    }
    runHook(result.outcome);
    return status;
  }

private:
  // After the job has let go of the lock, so a slow hook holds up no other job. A hook
  // that fails is an error of its own; the run's status stands.
  void runHook(app::Outcome outcome) const {
    std::optional<app::InstalledVersions> installed;
    try {
      installed = app::readInstalledVersions(settings_.engineFolder);
    } catch (const std::exception&) {
      // the job has said why it could not use the engine folder
    }
    if (const auto failure = app::JobHooks(settings_).afterRun(outcome, installed)) {
      printError(*failure);
    }
  }

  [[nodiscard]] static app::JobOptions jobOptions(const Request& request) {
    app::JobOptions options;
    options.downgrade = request.allowDowngrade ? app::Downgrade::Allow : app::Downgrade::Refuse;
    return options;
  }

  [[nodiscard]] app::RunRequest runRequest() const {
    app::RunRequest run;
    run.choice = request_.package ? app::Choice::Package : app::Choice::Zip;
    run.mode = request_.check   ? app::RunRequest::Mode::CheckOnly
               : request_.force ? app::RunRequest::Mode::Force
                                : app::RunRequest::Mode::Update;
    run.waitForAnotherJob = !request_.noWait;
    // Said off a terminal too: a log that shows a run taking long should tell why.
    run.onWaitingForAnotherJob = [this] {
      if (output_.versionsAndResult) {
        printError(std::string(app::texts::kAnotherUpdateRunning) +
                   std::string(tools::texts::kWaitingForIt));
      }
    };
    run.onVersionsRead = [this](const app::UpdateInfo& info) {
      if (output_.versionsAndResult) {
        printResult(app::CaptionWithVersions("", info));
      }
    };
    return run;
  }

  const Request& request_;
  Output output_;
  const Settings& settings_;
  UpdateDownloadView view_;
  UpdateDialogs dialogs_;
  TerminalExtractionView extractionView_;
  app::UpdateJob job_;
};

// The signing mirror with the terminal standing in for the views and boxes.
class MirrorRun {
public:
  MirrorRun(const Request& request, const Settings& settings)
      : request_(request), view_({!request.quiet, !request.quiet}), dialogs_(request.quiet),
        mirror_(view_, dialogs_, settings) {
    view_.setAbort([this] { mirror_.requestAbort(); });
  }

  int run() {
    const ScopeExit endProgressLine([this] { view_.clearProgressLine(); });
    app::MirrorRequest mirror;
    mirror.folder = *request_.mirror;
    mirror.identity = request_.identity;
    mirror.expiresInDays = request_.expiresInDays.value_or(mirror.expiresInDays);
    mirror.waitForAnotherRun = !request_.noWait;
    mirror.onWaitingForAnotherRun = [] {
      printError(std::string(app::texts::kAnotherMirrorRunning) +
                 std::string(tools::texts::kWaitingForIt));
    };
    const app::JobResult result = mirror_.run(mirror);
    view_.clearProgressLine();
    return report(result);
  }

private:
  const Request& request_;
  UpdateDownloadView view_;
  UpdateDialogs dialogs_;
  app::SigningMirror mirror_;
};

void absolutePaths(Request& request) {
  for (std::string* path : {&request.identity.keyFile, &request.identity.certificateFile,
                            &request.identity.chainFile}) {
    if (!path->empty()) {
      *path = fs::fullPath(*path);
    }
  }
  if (request.mirror) {
    request.mirror = fs::fullPath(*request.mirror);
  }
}

// A key or certificate that cannot sign stops the mirror before anything is fetched.
std::optional<int> checkSigningIdentity(const Request& request) {
  if (!request.mirror) {
    return std::nullopt;
  }
  try {
    (void)signDetached("", request.identity);
  } catch (const std::exception& error) {
    printError(error.what());
    return app::kExitBadArguments;
  }
  return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
  Request request;
  if (const auto exitNow = parseRequest(argc, argv, request)) {
    return *exitNow;
  }
  Settings settings;
  if (const auto exitNow = loadSettings(request, settings)) {
    return *exitNow;
  }
  if (const auto exitNow = checkSigningIdentity(request)) {
    return *exitNow;
  }
  absolutePaths(request); // the working folder is entered below
  catchInterrupts();
  if (request.maxTime) {
    armTimeLimit(*request.maxTime);
  }
  try {
    enterWorkFolder(settings.workFolder);
    if (request.mirror) {
      MirrorRun run(request, settings);
      return run.run();
    }
    UpdateRun run(request, settings, outputFor(request, tools::standardErrorIsTerminal()));
    return run.run();
  } catch (const std::exception& error) {
    printError(error.what());
    return kExitFailed;
  }
}
