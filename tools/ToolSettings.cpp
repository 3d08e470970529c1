/*
 * Loads a tool's settings and prints every problem of the file on standard error before refusing
 * all of them.
 */
#include "ToolSettings.h"

#include "platform/FileSystem.h"
#include "platform/SettingsFile.h"

#include <cstdio>

namespace vakdune::tools {

std::optional<ToolSettings> readToolSettings(std::string_view tool,
                                             const std::optional<std::string>& config) {
  ToolSettings read;
  read.path = config.value_or(defaultSettingsPath());
  // Without --config, a missing default file is not read and the default Settings apply; a file
  // named by --config is read even when it does not exist.
  LoadedSettings loaded =
      config || fs::fileExists(read.path) ? readSettingsFile(read.path) : LoadedSettings{};
  for (const std::string& problem : loaded.problems) {
    std::fprintf(stderr, "%.*s: %s: %s\n", static_cast<int>(tool.size()), tool.data(),
                 read.path.c_str(), problem.c_str());
  }
  if (!loaded.problems.empty()) {
    return std::nullopt;
  }
  read.settings = std::move(loaded.settings);
  return read;
}

} // namespace vakdune::tools
