// vakdune-fetch [--resume] ADDRESS [LOCALNAME]
//
// Fetches one file the way the window's Download button does, without a window: status
// texts go to stderr, and on a terminal a progress line shows the label, rate and time
// left. Exit status 0 when the transfer completed, 1 otherwise (the error text on stderr).

#include "app/AddressParsing.h"
#include "app/Downloader.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace vakdune;

constexpr const char* kUsage = "usage: vakdune-fetch [--resume] ADDRESS [LOCALNAME]\n";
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

// Turns the terminal's echo off while a password is typed, and back on on every path.
class EchoOff {
public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    if (active_) {
      ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
  }

private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// Boxes become lines on stderr; questions take their default answer; the password dialog
// reads from the terminal without echo (no terminal: an empty password, as Cancel gives).
class TerminalDialogs final : public Dialogs {
public:
  TerminalDialogs() : Dialogs("vakdune-fetch") {}

  DialogButton ask(const MessageRequest& request) override {
    std::cerr << request.text << '\n';
    return request.defaultButton;
  }

  std::optional<std::string> input(const InputRequest& request) override {
    const std::unique_ptr<FILE, int (*)(FILE*)> tty(std::fopen("/dev/tty", "r+"), &std::fclose);
    if (!tty) {
      return std::nullopt;
    }
    std::fprintf(tty.get(), "%s: ", request.prompt.c_str());
    std::fflush(tty.get());
    std::string text;
    {
      const EchoOff quiet(::fileno(tty.get()));
      for (int c = std::fgetc(tty.get()); c != EOF && c != '\n'; c = std::fgetc(tty.get())) {
        if (request.maxLength <= 0 || static_cast<int>(text.size()) < request.maxLength) {
          text.push_back(static_cast<char>(c));
        }
      }
    }
    std::fputc('\n', tty.get());
    return text;
  }
};

struct Arguments {
  bool resume = false;
  std::string address;
  std::string localName;
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
  Arguments arguments;
  int next = 1;
  if (next < argc && std::string(argv[next]) == "--resume") {
    arguments.resume = true;
    ++next;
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
  TerminalDialogs dialogs;
  try {
    app::Downloader downloader(view, dialogs, Settings{});
    const bool completed =
        downloader.StartDownload(arguments->address, arguments->localName, arguments->resume);
    view.clearProgressLine();
    if (!completed) {
      std::cerr << kNotCompleted;
      return 1;
    }
    return 0;
  } catch (const std::exception& error) {
    view.clearProgressLine();
    std::cerr << error.what() << '\n';
    return 1;
  }
}
