#pragma once

#include <string>

namespace vakdune::app {

// What a damaged or refused download becomes: "<file>.bad", beside it.
inline constexpr const char* kSetAsideSuffix = ".bad";

// Sets a downloaded file aside that must be neither installed nor resumed: it is renamed
// to "<file>.bad" (replacing an older one, so at most one is kept), where the user can
// look at it and the next download cannot continue it, and its resume record goes.
// Returns the new name; raises Exception when the file cannot be renamed.
std::string setAsideDownload(const std::string& file);

} // namespace vakdune::app
