#pragma once

#include <optional>
#include <string>

// The per-user folders of the XDG base directory rules, each from its variable when that
// holds an absolute path, else from the home folder.
namespace vakdune::xdg {

[[nodiscard]] std::string configHome(); // $XDG_CONFIG_HOME or ~/.config
[[nodiscard]] std::string stateHome();  // $XDG_STATE_HOME or ~/.local/state
[[nodiscard]] std::string cacheHome();  // $XDG_CACHE_HOME or ~/.cache
// $XDG_RUNTIME_DIR; it has no fallback, so nothing when it is unset.
[[nodiscard]] std::optional<std::string> runtimeDir();

} // namespace vakdune::xdg
