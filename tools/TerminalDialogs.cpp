#include "TerminalDialogs.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace vakdune::tools {

namespace {

constexpr std::string_view kAnswerPrompt = "? ";
constexpr const char* kTerminal = "/dev/tty";

// Keeps typed secrets off the screen while it lives; the echo comes back on every path.
class EchoOff {
public:
  EchoOff(int fd, bool active) : fd_(fd) {
    if (active && ::tcgetattr(fd_, &saved_) == 0) {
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

// One line from the terminal without its end, cut to the field's length; nothing when the
// input ends before a character was typed.
std::optional<std::string> readLine(FILE* terminal, int maxLength) {
  std::string text;
  int c = std::fgetc(terminal);
  if (c == EOF) {
    return std::nullopt;
  }
  for (; c != EOF && c != '\n'; c = std::fgetc(terminal)) {
    if (maxLength <= 0 || static_cast<int>(text.size()) < maxLength) {
      text.push_back(static_cast<char>(c));
    }
  }
  return text;
}

// The prompt before the typed text: some prompts bring their colon and blank, the others
// get them.
std::string promptLine(const std::string& prompt) {
  const size_t last = prompt.find_last_not_of(' ');
  if (last == std::string::npos || prompt[last] != ':') {
    return prompt + ": ";
  }
  return last + 1 < prompt.size() ? prompt : prompt + " ";
}

// "N&o to All" is answered by "o" and shown as "N[o] to All".
int accelerator(DialogButton button) {
  const std::string_view caption = Dialogs::buttonCaption(button);
  const size_t amp = caption.find('&');
  return amp == std::string_view::npos || amp + 1 >= caption.size()
             ? 0
             : std::tolower(static_cast<unsigned char>(caption[amp + 1]));
}

std::string shownCaption(DialogButton button) {
  std::string caption(Dialogs::buttonCaption(button));
  const size_t amp = caption.find('&');
  if (amp != std::string::npos && amp + 1 < caption.size()) {
    caption.replace(amp, 2, std::string("[") + caption[amp + 1] + "]");
  }
  return caption;
}

} // namespace

DialogButton TerminalDialogs::ask(const MessageRequest& request) {
  if (questions_ == Questions::Asked) {
    return askOnTerminal(request);
  }
  std::cerr << request.text << '\n';
  return request.defaultButton;
}

DialogButton TerminalDialogs::askOnTerminal(const MessageRequest& request) {
  std::cerr << request.caption << ": " << request.text << "\n";
  for (const DialogButton button : request.buttons) {
    std::cerr << "  " << shownCaption(button);
  }
  std::cerr << "\n" << kAnswerPrompt << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer) || answer.empty()) {
    return answer.empty() && std::cin ? request.defaultButton : request.escapeButton;
  }
  for (const DialogButton button : request.buttons) {
    if (accelerator(button) == std::tolower(static_cast<unsigned char>(answer[0]))) {
      return button;
    }
  }
  return request.escapeButton;
}

std::optional<std::string> TerminalDialogs::input(const InputRequest& request) {
  const std::unique_ptr<FILE, int (*)(FILE*)> terminal(std::fopen(kTerminal, "r+"), &std::fclose);
  if (!terminal) {
    return std::nullopt;
  }
  std::fprintf(terminal.get(), "%s\n%s", request.caption.c_str(),
               promptLine(request.prompt).c_str());
  std::fflush(terminal.get());
  std::optional<std::string> text;
  {
    const EchoOff quiet(::fileno(terminal.get()), request.masked);
    text = readLine(terminal.get(), request.maxLength);
  }
  // The line end typed under a switched-off echo did not show.
  if (request.masked) {
    std::fputc('\n', terminal.get());
  }
  return text;
}

} // namespace vakdune::tools
