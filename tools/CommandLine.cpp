/*
 * Options are registered as rows in options_ before parse runs. parse then walks argv once,
 * sending each argument that matches a row's exact name to that row's apply and keeping everything
 * else as a positional. A flag is stored as a row that takes no value, so flags and options share
 * one dispatch path. The first refusal ends parsing: refuse writes the tool's name, the text and
 * the usage to standard error and returns 2.
 */
#include "CommandLine.h"

#include "ToolTexts.h"
#include "app/window/Version.h"

#include <cstdio>

namespace vakdune::tools {

void CommandLine::flag(std::string_view name, std::function<void()> apply) {
  // The wrapper ignores the empty value that parse passes to it and always accepts.
  options_.push_back({std::string(name), false, [apply = std::move(apply)](const std::string&) {
                        apply();
                        return true;
                      }});
}

void CommandLine::option(std::string_view name,
                         std::function<bool(const std::string& value)> apply) {
  options_.push_back({std::string(name), true, std::move(apply)});
}

void CommandLine::workFolderOption(std::optional<std::string>& folder) {
  option("--work-folder", [&folder](const std::string& value) {
    folder = value;
    // An empty DIR is still stored, then refused as an invalid value.
    return !value.empty();
  });
}

// A linear scan; when two rows share a name, the first one registered wins.
const CommandLine::Option* CommandLine::find(std::string_view name) const {
  for (const Option& option : options_) {
    if (option.name == name) {
      return &option;
    }
  }
  return nullptr;
}

std::optional<int> CommandLine::parse(int argc, const char* const* argv, size_t minPositionals,
                                      size_t maxPositionals) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // A lone "-" is only one character long, so it stays a positional.
    const bool looksLikeOption = argument.size() > 1 && argument[0] == '-';
    if (optionsEnded || !looksLikeOption) {
      positionals_.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // The tool's own options come first, so a tool could give --help a meaning of its own.
    const Option* option = find(argument);
    if (option == nullptr && argument == "--help") {
      std::fputs(usage_.c_str(), stdout);
      return 0;
    }
    if (option == nullptr && argument == "--version") {
      std::puts(versionLine(tool_).c_str());
      return 0;
    }
    if (option == nullptr) {
      return refuse(texts::unknownOption(argument));
    }
    std::string value;
    if (option->takesValue) {
      if (i + 1 >= argc) {
        return refuse(texts::optionNeedsValue(argument));
      }
      // The next argument is taken whatever it looks like: "-d --list" makes "--list" the value.
      value = argv[++i];
    }
    if (!option->apply(value)) {
      return refuse(texts::invalidValue(argument, value));
    }
  }
  // The counts are checked only after every argument was read, so an unknown option is reported
  // first.
  if (positionals_.size() < minPositionals) {
    return refuse(texts::kMissingArguments);
  }
  if (positionals_.size() > maxPositionals) {
    return refuse(texts::kTooManyArguments);
  }
  return std::nullopt;
}

int CommandLine::refuse(std::string_view text) const {
  std::fprintf(stderr, "%s: %.*s\n%s", tool_.c_str(), static_cast<int>(text.size()), text.data(),
               usage_.c_str());
  return kExitUsage;
}

std::string versionLine(std::string_view tool) {
  return std::string(tool) + " " VAKDUNE_VERSION_TEXT;
}

} // namespace vakdune::tools
