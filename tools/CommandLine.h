#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune::tools {

// The command line of a front end: its options as a table, "--help" and "--version"
// answered for every tool alike, and the usage shown where the convention wants it —
// on standard output when asked for, on standard error with exit status 2 when the
// line is wrong.
class CommandLine {
public:
  static constexpr int kExitUsage = 2;

  // The usage text is complete: its lines end in line breaks.
  CommandLine(std::string_view tool, std::string_view usage) : tool_(tool), usage_(usage) {}

  // An option without a value.
  void flag(std::string_view name, std::function<void()> apply);
  // An option with a value (the next argument); apply returns false for a value the
  // option does not take.
  void option(std::string_view name, std::function<bool(const std::string& value)> apply);
  // --work-folder DIR, which every tool takes.
  void workFolderOption(std::optional<std::string>& folder);

  // Reads the arguments. Nothing when the tool should run with what was read; otherwise
  // the exit status to end with at once (0 after --help or --version, 2 after the usage
  // went to standard error). Options may stand anywhere; "--" ends them.
  [[nodiscard]] std::optional<int> parse(int argc, const char* const* argv, size_t minPositionals,
                                         size_t maxPositionals);

  [[nodiscard]] const std::vector<std::string>& positionals() const noexcept {
    return positionals_;
  }

  // "tool: text" and the usage on standard error; returns the exit status for it.
  int refuse(std::string_view text) const;

private:
  struct Option {
    std::string name;
    bool takesValue;
    std::function<bool(const std::string&)> apply;
  };
  [[nodiscard]] const Option* find(std::string_view name) const;

  std::string tool_;
  std::string usage_;
  std::vector<Option> options_;
  std::vector<std::string> positionals_;
};

// "<tool> 1.2.0.0": the tool's name and the program's version.
[[nodiscard]] std::string versionLine(std::string_view tool);

} // namespace vakdune::tools
