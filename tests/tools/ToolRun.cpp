/*
 * Starts a front end of the build as a child process in a temporary folder and collects its exit
 * code and both output streams. Each start writes stdout and stderr to files of its own in that
 * folder. optionsOf builds the command line: an optional wrapper run through env, then the tool's
 * path and arguments, all handed to script(1) when a terminal is asked for. StartedTool owns the
 * child, and finish waits, stops it and reads both files.
 */
#include "ToolRun.h"

#include "support/ZipFixtures.h"

#include <filesystem>

namespace vakdune::test {

namespace {

// Each start has output files of its own, so that tools running side by side in one
// folder keep their outputs apart.
std::string nextOutputName() {
  static int starts = 0;
  // The first start gives "tool-1", so its outputs are tool-1.out and tool-1.err.
  return "tool-" + std::to_string(++starts);
}

std::string readIfThere(const std::string& path) {
  // A stream the tool has not written yet reads as empty.
  return std::filesystem::exists(path) ? readFile(path) : std::string();
}

ChildProcess::Options optionsOf(const TempFolder& folder, const std::string& tool,
                                const std::vector<std::string>& arguments, const Environment& env,
                                bool terminal, const std::vector<std::string>& wrapper,
                                const std::string& outPath, const std::string& errPath) {
  // env(1) finds a wrapper's program on the PATH.
  std::vector<std::string> line =
      wrapper.empty() ? std::vector<std::string>{} : std::vector<std::string>{"/usr/bin/env"};
  line.insert(line.end(), wrapper.begin(), wrapper.end());
  line.push_back(toolPath(tool));
  line.insert(line.end(), arguments.begin(), arguments.end());
  // For a pseudo-terminal the line becomes one shell command: quoting keeps each word whole, and
  // exec makes the tool's exit status the one script -e returns.
  if (terminal) {
    std::string command = "exec";
    for (const std::string& word : line) {
      command += " " + shellQuote(word);
    }
    line = {"/usr/bin/script", "-qec", command, "/dev/null"};
  }
  ChildProcess::Options options{line, env, folder.path().string(), outPath};
  options.errorFile = errPath;
  return options;
}

} // namespace

std::string toolPath(const std::string& tool) {
  if (tool == kUpdateWithTestHooks) {
    return VAKDUNE_UPDATE_WITH_TEST_HOOKS;
  }
  return std::string(VAKDUNE_TOOLS_DIR) + "/" + tool;
}

StartedTool::StartedTool(const TempFolder& folder, const std::string& tool,
                         const std::vector<std::string>& arguments, const Environment& env,
                         bool terminal, const std::vector<std::string>& wrapper)
    : outPath_(folder.file(nextOutputName() + ".out")),
      errPath_(std::filesystem::path(outPath_).replace_extension(".err").string()),
      child_(optionsOf(folder, tool, arguments, env, terminal, wrapper, outPath_, errPath_)) {}

std::string StartedTool::out() const {
  return readIfThere(outPath_);
}

std::string StartedTool::err() const {
  return readIfThere(errPath_);
}

ToolRun StartedTool::finish(std::chrono::seconds limit) {
  const std::optional<int> code = child_.wait(limit);
  // Ends a tool still running past the limit, whose code is then -1.
  child_.stop();
  return {code.value_or(-1), out(), err()};
}

ToolRun runTool(const TempFolder& folder, const std::string& tool,
                const std::vector<std::string>& arguments, const Environment& env, bool terminal,
                const std::vector<std::string>& wrapper) {
  return StartedTool(folder, tool, arguments, env, terminal, wrapper).finish();
}

} // namespace vakdune::test
