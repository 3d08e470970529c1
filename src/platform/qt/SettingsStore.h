#pragma once

#include "platform/Settings.h"

namespace vakdune {

// Reads the settings from $XDG_CONFIG_HOME/Vakdune/Vakdune.ini ([General] section);
// a key that is missing keeps its compiled-in default.
[[nodiscard]] Settings loadSettings();

} // namespace vakdune
