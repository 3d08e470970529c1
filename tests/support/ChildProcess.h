#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vakdune::test {

// A program started by a test, stopped (and reaped) when the object goes, so that no
// server outlives the test that started it.
class ChildProcess {
public:
  struct Options {
    std::vector<std::string> args;                        // args[0] is the program's path
    std::vector<std::pair<std::string, std::string>> env; // added to or replacing ours
    std::string cwd;                                      // empty: ours
    std::string outputFile;     // stdout (and stderr without errorFile) go here; empty: /dev/null
    std::string errorFile = {}; // stderr apart from stdout; empty: where stdout goes
  };

  explicit ChildProcess(const Options& options);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The exit code (128 + signal for a killed child) once the child has ended within the
  // limit; nothing while it still runs.
  std::optional<int> wait(std::chrono::milliseconds limit);
  [[nodiscard]] bool running();
  // Terminates the child and its process group, forcefully after a short grace time.
  void stop();
  [[nodiscard]] pid_t pid() const noexcept { return pid_; }

private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

} // namespace vakdune::test
