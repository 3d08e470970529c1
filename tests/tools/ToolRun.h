#pragma once

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vakdune::test {

// Every program-level test of a front end starts it here: the tool of the build's tools
// folder with its arguments, extra environment variables and a working folder, and
// collects its exit status and its two output streams apart.

// One run of a command-line front end.
struct ToolRun {
  int exitCode = -1; // 128 + the signal for a killed tool; -1 when it did not end
  std::string out;
  std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// vakdune-update with the test-only stop points (app/install/TestStopPoint.h), for the
// tests that stop it part-way: the program itself in a build whose programs have them,
// elsewhere a copy built for the tests.
inline constexpr const char* kUpdateWithTestHooks = "vakdune-update-with-test-hooks";

// The path of a front end ("vakdune-update", kUpdateWithTestHooks) in the build.
[[nodiscard]] std::string toolPath(const std::string& tool);

// A front end running in `folder`, which also receives its outputs; stopped when the
// object goes. With `terminal`, it runs on a pseudo-terminal of script(1), whose output
// (both streams, with the terminal's line ends) is `out`. A `wrapper` (words such as
// "setpriv --reuid=…" or "unshare -m sh -c …") starts the tool instead, with the tool's
// path and arguments after its words.
class StartedTool {
public:
  StartedTool(const TempFolder& folder, const std::string& tool,
              const std::vector<std::string>& arguments, const Environment& env = {},
              bool terminal = false, const std::vector<std::string>& wrapper = {});

  [[nodiscard]] pid_t pid() const noexcept { return child_.pid(); }
  // What the tool has written so far.
  [[nodiscard]] std::string out() const;
  [[nodiscard]] std::string err() const;
  // Waits for the tool's end (stopping it after `limit`) and collects the run.
  ToolRun finish(std::chrono::seconds limit = std::chrono::seconds(120));

private:
  std::string outPath_;
  std::string errPath_;
  ChildProcess child_;
};

// Starts the tool and waits for its end.
ToolRun runTool(const TempFolder& folder, const std::string& tool,
                const std::vector<std::string>& arguments, const Environment& env = {},
                bool terminal = false, const std::vector<std::string>& wrapper = {});

} // namespace vakdune::test
