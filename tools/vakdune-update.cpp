// vakdune-update: the window's whole job without a window, for scheduled runs.
//
// Reads the settings file and runs the update job: settles an installation an earlier run
// left unfinished, fetches the update descriptor, compares its versions with the installed
// ones and, unless they match, downloads the zip (or, with --package, the self-installing
// package) and installs it. One job runs at a time (the lock the window takes too).
// SIGINT and SIGTERM stop it like Abort. The exit status follows from the job's outcome
// (exitStatusOf): 0 updated or already current, 1 failed, 2 bad arguments or settings,
// 3 an update is available (--check).

#include "CommandLine.h"
#include "TerminalDownloadView.h"
#include "ToolSettings.h"
#include "app/descriptor/UpdateDescriptor.h"
#include "app/job/UpdateJob.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/ScopeExit.h"
#include "platform/WorkFolder.h"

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

constexpr int kExitFailed = 1;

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
// errors to standard error.
class UpdateDialogs final : public Dialogs {
public:
  explicit UpdateDialogs(bool quiet) : Dialogs(std::string(kTool)), quiet_(quiet) {}

  DialogButton ask(const MessageRequest& request) override {
    if (request.icon == DialogIcon::Error) {
      printError(request.text);
    } else if (request.buttons.size() <= 1 && !quiet_) {
      printResult(request.text);
    }
    return request.defaultButton != DialogButton::None ? request.defaultButton : DialogButton::Ok;
  }
  std::optional<std::string> input(const InputRequest&) override { return std::nullopt; }

private:
  bool quiet_;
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
  UpdateRun(const Request& request, const Settings& settings)
      : request_(request), view_({!request.quiet, !request.quiet}), dialogs_(request.quiet),
        extractionView_(view_), job_({view_, extractionView_, dialogs_}, settings) {
    view_.setAbort([this] { job_.requestAbort(); });
  }

  int run() {
    const ScopeExit endProgressLine([this] { view_.clearProgressLine(); });
    const app::JobResult result = job_.run(runRequest());
    view_.clearProgressLine();
    const int status = app::exitStatusOf(result.outcome);
    // What succeeded or only compared is the result; anything else is an error.
    if (status == 0 || status == 3) {
      printResult(result.reason);
    } else {
      printError(result.reason);
    }
    return status;
  }

private:
  [[nodiscard]] app::RunRequest runRequest() const {
    app::RunRequest run;
    run.choice = request_.package ? app::Choice::Package : app::Choice::Zip;
    run.mode = request_.check   ? app::RunRequest::Mode::CheckOnly
               : request_.force ? app::RunRequest::Mode::Force
                                : app::RunRequest::Mode::Update;
    run.waitForAnotherJob = !request_.noWait;
    // Said even when quiet: a log that shows a run taking long should tell why.
    run.onWaitingForAnotherJob = [] {
      printError(std::string(app::texts::kAnotherUpdateRunning) + "; waiting for it to end");
    };
    run.onVersionsRead = [this](const app::UpdateInfo& info) {
      if (!request_.quiet) {
        printResult(app::CaptionWithVersions("", info));
      }
    };
    return run;
  }

  const Request& request_;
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
  // Scheduled runs write into a log or a mail: the result line and errors only.
  request.quiet = request.quiet || !tools::standardErrorIsTerminal();
  Settings settings;
  if (const auto exitNow = loadSettings(request, settings)) {
    return *exitNow;
  }
  catchInterrupts();
  try {
    enterWorkFolder(settings.workFolder);
    UpdateRun run(request, settings);
    return run.run();
  } catch (const std::exception& error) {
    printError(error.what());
    return kExitFailed;
  }
}
