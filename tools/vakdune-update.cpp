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
// speed or time limit reached).
// Every run that held the job lock leaves its status in the engine folder's status.ini;
// then OnUpdateExecute or OnErrorExecute runs (JobHooks).

#include "CommandLine.h"
#include "TerminalDownloadView.h"
#include "ToolSettings.h"
#include "app/AppTexts.h"
#include "app/descriptor/UpdateDescriptor.h"
#include "app/hooks/JobHooks.h"
#include "app/job/UpdateJob.h"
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
    "                      [--quiet | --verbose] [--no-wait] [--max-time DURATION]\n"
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
    "  --max-time DURATION\n"
    "                     end the run, as an interrupt does, once DURATION has passed\n"
    "                     (90s, 30m, 2h; a bare number counts seconds)\n"
    "Exit status: 0 updated or already current, 1 failed, 2 bad arguments or settings,\n"
    "3 an update is available (--check), 4 the network failed: no server reachable, a\n"
    "transfer incomplete, or a size, speed or time limit reached.\n";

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
  commandLine.option("--max-time", [&request](const std::string& value) {
    request.maxTime = durationNamed(value);
    return request.maxTime.has_value();
  });
  if (const auto exitNow = commandLine.parse(argc, argv, 0, 0)) {
    return exitNow;
  }
  if (request.check && request.force) {
    return commandLine.refuse("--check and --force exclude each other");
  }
  if (request.quiet && request.verbose) {
    return commandLine.refuse("--quiet and --verbose exclude each other");
  }
  return std::nullopt;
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
    printError("--package needs a trusted publisher: add the line \"TrustedPublishers=<the "
               "signer's name>\" to the [General] section of " +
               loaded->path + " (several names separated by commas)");
    return app::kExitBadArguments;
  }
  if (request.workFolder) {
    settings.workFolder = *request.workFolder;
  }
  return std::nullopt;
}

// The job with the terminal standing in for the window's views and boxes.
class UpdateRun {
public:
  UpdateRun(const Request& request, const Settings& settings, Output output)
      : request_(request), output_(output), settings_(settings),
        view_({output.statusLines, output.progressLine}), dialogs_(output.statusLines),
        extractionView_(view_), job_({view_, extractionView_, dialogs_}, settings) {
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
        printError(std::string(app::texts::kAnotherUpdateRunning) + "; waiting for it to end");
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
  catchInterrupts();
  if (request.maxTime) {
    armTimeLimit(*request.maxTime);
  }
  try {
    enterWorkFolder(settings.workFolder);
    UpdateRun run(request, settings, outputFor(request, tools::standardErrorIsTerminal()));
    return run.run();
  } catch (const std::exception& error) {
    printError(error.what());
    return kExitFailed;
  }
}
