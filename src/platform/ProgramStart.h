#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vakdune {

// Starts a program as a process of its own, with its path alone and no arguments, and
// does not wait for it. Returns false when it could not be started; callers that only
// launch an installer do not report that.
bool startProgram(const std::string& path);

// A program run to its end: its words (the program, looked up along PATH when it names
// no folder, and its arguments), variables added to this process's environment (a name
// already there takes the new value), and how long it may run.
struct ProgramRun {
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> environment;
  std::chrono::milliseconds timeLimit{60000};
};

struct ProgramEnd {
  enum class How {
    Exited,     // `code` is its exit status
    Signalled,  // `code` is the signal that ended it
    TimedOut,   // it ran past its time limit and was ended
    NotStarted, // `error` says why
  };
  How how = How::NotStarted;
  int code = 0;
  std::string error;

  [[nodiscard]] bool succeeded() const noexcept { return how == How::Exited && code == 0; }
};

// Runs the program without a shell, its standard input from /dev/null and its output
// where this process's goes, and waits for it. It runs in a process group of its own,
// which is ended as a whole when the time limit passes (SIGTERM, and SIGKILL to what is
// left a few seconds later), so a hook that started children of its own leaves none
// running.
[[nodiscard]] ProgramEnd runProgram(const ProgramRun& run);

} // namespace vakdune
