#pragma once

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <string>
#include <utility>
#include <vector>

namespace vakdune::test {

// One run of a command-line front end with its two output streams kept apart.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

[[nodiscard]] inline std::string toolPath(const std::string& tool) {
  return std::string(VAKDUNE_TOOLS_DIR) + "/" + tool;
}

// Runs the tool in `folder` (its outputs are written there too) with extra environment
// variables, and waits for its end.
// With `terminal`, the tool runs on a pseudo-terminal of script(1), whose output (both
// streams, with the terminal's line ends) is `out`. A `wrapper` (a shell command line)
// starts the tool instead, with the tool's path and arguments appended.
inline ToolRun runTool(const TempFolder& folder, const std::string& tool,
                       const std::vector<std::string>& arguments,
                       std::vector<std::pair<std::string, std::string>> env = {},
                       bool terminal = false, const std::string& wrapper = {}) {
  std::string line = (wrapper.empty() ? "" : wrapper + " ") + toolPath(tool);
  for (const std::string& argument : arguments) {
    line += " '" + argument + "'";
  }
  const std::string command =
      (terminal ? "exec script -qec \"" + line + "\" /dev/null" : "exec " + line) +
      " >tool.out 2>tool.err </dev/null";
  ChildProcess child({{"/bin/sh", "-c", command}, std::move(env), folder.path().string(), ""});
  const std::optional<int> code = child.wait(std::chrono::seconds(120));
  return {code.value_or(-1), folder.read("tool.out"), folder.read("tool.err")};
}

} // namespace vakdune::test
