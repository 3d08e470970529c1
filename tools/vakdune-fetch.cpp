// vakdune-fetch [--resume] [--passive | --active] ADDRESS [LOCALNAME]
//
// Fetches one file the way the window's Download button does, without a window: status
// texts go to stderr, and on a terminal a progress line shows the label, rate and time
// left. --passive and --active choose the FTP data connection mode for this run (by
// default active mode gives way to passive mode when the server cannot reach us).
// Exit status 0 when the transfer completed, 1 otherwise (the error text on stderr).

#include "TerminalDialogs.h"
#include "app/AddressParsing.h"
#include "app/Downloader.h"
#include "platform/ScopeExit.h"
#include "platform/Settings.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

using namespace vakdune;

constexpr const char* kUsage =
    "usage: vakdune-fetch [--resume] [--passive | --active] ADDRESS [LOCALNAME]\n";
constexpr const char* kNotCompleted = "vakdune-fetch: the transfer did not complete\n";

// Status lines and a progress line that rewrites itself on a terminal.
class TerminalView final : public app::DownloadView {
public:
  TerminalView() : terminal_(::isatty(STDERR_FILENO) == 1) {}

  void appendStatusLine(const std::string& text) override {
    clearProgressLine();
    std::cerr << text << '\n';
  }
  void setProgressMaximum(int64_t) override {}
  void setProgressBusy(bool) override {}
  void setProgressPosition(int64_t) override {}
  void setProgressLabel(const std::string& text) override { label_ = text; }
  // The panel comes with every refresh, after the label's text has been built.
  void setStatusPanel(const std::string& text) override {
    panel_ = text;
    if (terminal_) {
      std::cerr << "\r\033[K" << label_ << "  " << panel_ << std::flush;
      progressShown_ = true;
    }
  }
  void processPendingEvents() override {}
  void setDownloadEnabled(bool) override {}

  void clearProgressLine() {
    if (progressShown_) {
      std::cerr << "\r\033[K" << label_ << "  " << panel_ << '\n';
      progressShown_ = false;
    }
  }

private:
  bool terminal_;
  bool progressShown_ = false;
  std::string label_;
  std::string panel_;
};

struct Arguments {
  bool resume = false;
  FtpDataMode dataMode = Settings{}.ftpDataMode;
  std::string address;
  std::string localName;
};

// Takes the options before the address; false for an unknown or contradictory one.
bool takeOption(const std::string& option, Arguments& arguments, bool& modeChosen) {
  if (option == "--resume") {
    arguments.resume = true;
    return true;
  }
  if (option != "--passive" && option != "--active") {
    return false;
  }
  if (modeChosen) {
    return false;
  }
  modeChosen = true;
  arguments.dataMode = option == "--passive" ? FtpDataMode::Passive : FtpDataMode::Active;
  return true;
}

std::optional<Arguments> parseArguments(int argc, char** argv) {
  Arguments arguments;
  bool modeChosen = false;
  int next = 1;
  for (; next < argc && std::string(argv[next]).starts_with("--"); ++next) {
    if (!takeOption(argv[next], arguments, modeChosen)) {
      return std::nullopt;
    }
  }
  const int rest = argc - next;
  if (rest < 1 || rest > 2) {
    return std::nullopt;
  }
  arguments.address = argv[next];
  arguments.localName =
      rest == 2 ? std::string(argv[next + 1]) : app::FileNameFromAddress(arguments.address);
  return arguments;
}

} // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> arguments = parseArguments(argc, argv);
  if (!arguments) {
    std::cerr << kUsage;
    return 1;
  }
  TerminalView view;
  // Questions take their default answer: the tool never waits for a user.
  tools::TerminalDialogs dialogs("vakdune-fetch", tools::TerminalDialogs::Questions::Defaulted);
  bool completed = false;
  try {
    // The last progress line ends before anything else is written, on every path.
    const ScopeExit endProgressLine([&view] { view.clearProgressLine(); });
    Settings settings;
    settings.ftpDataMode = arguments->dataMode;
    app::Downloader downloader(view, dialogs, settings);
    completed =
        downloader.StartDownload(arguments->address, arguments->localName, arguments->resume);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  if (!completed) {
    std::cerr << kNotCompleted;
    return 1;
  }
  return 0;
}
