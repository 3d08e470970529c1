#pragma once

#include "platform/Settings.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune {

// One value of the settings file as the file's format gives it: a text, or a list of
// texts where the value holds unquoted commas.
using SettingValue = std::vector<std::string>;
// The value of a key of the [General] section; nothing when the key is missing.
using SettingLookup = std::function<std::optional<SettingValue>(std::string_view key)>;
// The value of a key of the [General] section as the line has it, before the file's
// quoting and lists are applied: a command line keeps its own double quotes.
using RawSettingLookup = std::function<std::optional<std::string>(std::string_view key)>;

// The settings and what was wrong with the values they were read from. A wrong value
// keeps the key's compiled-in default; the window goes on with it, the command-line
// tools refuse to run. An empty EngineFolder stays empty: the job refuses to install
// without one.
struct LoadedSettings {
  Settings settings;
  std::vector<std::string> problems; // one English sentence each
};

// Every key the program reads, in one place, whichever store holds the values. The keys
// read from a line as it stands (the hooks' command lines) need the raw lookup; without
// one (the window's store) they keep their defaults.
[[nodiscard]] LoadedSettings settingsFrom(const SettingLookup& lookup,
                                          const RawSettingLookup& rawLookup = {});

// The settings file read without Qt: the [General] section of an INI file in UTF-8, in
// the form the program's settings store writes (values may be quoted; unquoted commas
// make a list). Keys match exactly. A file that cannot be read is a problem.
[[nodiscard]] LoadedSettings readSettingsFile(const std::string& path);
[[nodiscard]] LoadedSettings parseSettingsText(std::string_view text);

// $XDG_CONFIG_HOME/Vakdune/Vakdune.ini, with ~/.config when the variable is unset.
[[nodiscard]] std::string defaultSettingsPath();

} // namespace vakdune
