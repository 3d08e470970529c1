#pragma once

#include "platform/Settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace vakdune::tools {

// The settings a command-line tool runs on and the file they came from.
struct ToolSettings {
  Settings settings;
  std::string path;
};

// Reads the settings as the window does: from the file --config names, which must exist,
// or else from the user's settings file, whose absence means the defaults. Every problem
// of the file goes to standard error as "<tool>: <file>: <problem>"; a file with any
// problem gives nothing, and the tool then exits with 2 — it does not run on settings the
// window would have replaced by defaults.
[[nodiscard]] std::optional<ToolSettings>
readToolSettings(std::string_view tool, const std::optional<std::string>& config);

} // namespace vakdune::tools
