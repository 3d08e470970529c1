#pragma once

#include "platform/Settings.h"

namespace vakdune {

// Reads the settings from $XDG_CONFIG_HOME/Vakdune/Vakdune.ini ([General] section);
// a key that is missing keeps its compiled-in default.
[[nodiscard]] Settings loadSettings();

// Writes the TrustedPublishers key of the same file; the other keys stay as they are.
void saveTrustedPublishers(const std::vector<std::string>& publishers);

} // namespace vakdune
