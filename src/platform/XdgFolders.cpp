/*
 * Resolves per-user base folders from environment variables, falling back to paths under HOME.
 */
#include "platform/XdgFolders.h"

#include <cstdlib>

namespace vakdune::xdg {

namespace {

// Relative values are to be ignored, as if the variable were unset.
std::optional<std::string> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  // An empty or relative value fails the leading-slash test, so "" and "cache" both count as
  // unset.
  if (value == nullptr || value[0] != '/') {
    return std::nullopt;
  }
  return std::string(value);
}

std::string folder(const char* variable, const char* underHome) {
  if (auto value = absoluteVariable(variable)) {
    return *value;
  }
  const char* home = std::getenv("HOME");
  // Without HOME the fallback is relative to the current folder, e.g. "./.config".
  return std::string(home != nullptr ? home : ".") + underHome;
}

} // namespace

std::string configHome() {
  return folder("XDG_CONFIG_HOME", "/.config");
}
std::string stateHome() {
  return folder("XDG_STATE_HOME", "/.local/state");
}
std::string cacheHome() {
  return folder("XDG_CACHE_HOME", "/.cache");
}
std::optional<std::string> runtimeDir() {
  return absoluteVariable("XDG_RUNTIME_DIR");
}

} // namespace vakdune::xdg
