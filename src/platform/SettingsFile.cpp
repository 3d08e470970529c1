#include "platform/SettingsFile.h"

#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Trimmed.h"
#include "platform/WholeNumber.h"
#include "platform/XdgFolders.h"

#include <map>

namespace vakdune {

namespace {

std::string_view trimmed(std::string_view text) {
  return vakdune::trimmed(text, kIniBlanks);
}

// Splits a value at unquoted commas; quoted parts keep their blanks and commas and
// take backslash escapes, unquoted parts are trimmed.
SettingValue splitValue(std::string_view raw) {
  SettingValue items;
  std::string current;
  bool quoted = false;
  bool wasQuoted = false;
  auto finishItem = [&] {
    items.push_back(wasQuoted ? current : std::string(trimmed(current)));
    current.clear();
    wasQuoted = false;
  };
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (quoted && c == '\\' && i + 1 < raw.size()) {
      current += raw[++i];
    } else if (c == '"') {
      quoted = !quoted;
      if (quoted) {
        current = std::string(trimmed(current));
      }
      wasQuoted = true;
    } else if (c == ',' && !quoted) {
      finishItem();
    } else if (!(wasQuoted && !quoted)) {
      current += c; // blanks after a closing quote are not part of the text
    }
  }
  finishItem();
  return items;
}

std::optional<std::string> textOf(const SettingLookup& lookup, std::string_view key,
                                  std::vector<std::string>& problems) {
  const std::optional<SettingValue> value = lookup(key);
  if (!value) {
    return std::nullopt;
  }
  if (value->size() != 1) {
    problems.push_back(std::string(key) + " must be one text, not a list.");
    return std::nullopt;
  }
  return value->front();
}

std::optional<int> secondsOf(const SettingLookup& lookup, std::string_view key,
                             std::vector<std::string>& problems) {
  const std::optional<std::string> text = textOf(lookup, key, problems);
  if (!text) {
    return std::nullopt;
  }
  const std::optional<int> seconds = wholeNumber<int>(*text);
  if (!seconds || *seconds < 0) {
    problems.push_back(std::string(key) + " must be a whole number of seconds, not \"" + *text +
                       "\".");
    return std::nullopt;
  }
  return seconds;
}

// The choice the key's value names, blanks around it aside; nothing when the key is
// missing or names none of them, which is a problem.
template <typename Choice>
std::optional<Choice> choiceOf(const SettingLookup& lookup, std::string_view key,
                               const ChoiceNames<Choice>& names,
                               std::vector<std::string>& problems) {
  const std::optional<std::string> text = textOf(lookup, key, problems);
  if (!text) {
    return std::nullopt;
  }
  const std::optional<Choice> choice = choiceNamed(names, trimmed(*text));
  if (!choice) {
    problems.push_back(std::string(key) + " must be " + choicesText(names) + ", not \"" + *text +
                       "\".");
  }
  return choice;
}

} // namespace

LoadedSettings settingsFrom(const SettingLookup& lookup) {
  LoadedSettings loaded;
  Settings& s = loaded.settings;
  std::vector<std::string>& problems = loaded.problems;
  s.updateServerHost = textOf(lookup, "UpdateServerHost", problems).value_or(s.updateServerHost);
  if (s.updateServerHost.empty()) {
    problems.emplace_back("UpdateServerHost must name a server.");
  }
  s.anonymousPassword = textOf(lookup, "AnonymousPassword", problems).value_or(s.anonymousPassword);
  s.engineFolder = textOf(lookup, "EngineFolder", problems).value_or(s.engineFolder);
  // Not the default in its place: an empty name may mean anything but that folder, and
  // the window, which goes on, refuses to install without one.
  if (trimmed(s.engineFolder).empty()) {
    s.engineFolder.clear();
    problems.emplace_back("EngineFolder is empty; it must name the folder of the definition "
                          "files.");
  }
  s.workFolder = textOf(lookup, "WorkFolder", problems).value_or(s.workFolder);
  s.connectTimeoutSeconds =
      secondsOf(lookup, "ConnectTimeout", problems).value_or(s.connectTimeoutSeconds);
  s.readTimeoutSeconds = secondsOf(lookup, "ReadTimeout", problems).value_or(s.readTimeoutSeconds);
  s.ftpDataMode =
      choiceOf(lookup, "FtpDataMode", kFtpDataModeNames, problems).value_or(s.ftpDataMode);
  s.dataConnectTimeoutSeconds =
      secondsOf(lookup, "DataConnectTimeout", problems).value_or(s.dataConnectTimeoutSeconds);
  s.updateServerScheme = choiceOf(lookup, "UpdateServerScheme", kUpdateServerSchemeNames, problems)
                             .value_or(s.updateServerScheme);
  if (lookup("FtpTls")) {
    // A value that is none of the three asks for TLS in some way: it is taken as the
    // strictest rather than as none.
    s.ftpTls = choiceOf(lookup, "FtpTls", kFtpTlsNames, problems).value_or(FtpTls::Required);
  }
  s.tlsCaFile = textOf(lookup, "TlsCaFile", problems).value_or(s.tlsCaFile);
  for (const std::string& publisher : lookup("TrustedPublishers").value_or(SettingValue{})) {
    if (!trimmed(publisher).empty()) {
      s.trustedPublishers.emplace_back(trimmed(publisher));
    }
  }
  return loaded;
}

LoadedSettings parseSettingsText(std::string_view text) {
  std::map<std::string, SettingValue, std::less<>> general;
  std::vector<std::string> problems;
  // Keys before any section header belong to [General], as the settings store has it.
  bool inGeneral = true;
  forEachIniLine(text, kIniBlanks, [&](const IniLine& line) {
    switch (line.kind) {
    case IniLine::Kind::Section: inGeneral = line.text == "[General]"; break;
    case IniLine::Kind::NoEntry:
      problems.push_back("Line " + std::to_string(line.number) + " is not a key=value line.");
      break;
    case IniLine::Kind::Entry:
      if (inGeneral && general.find(line.name) == general.end()) {
        general.emplace(line.name, splitValue(line.value));
      }
      break;
    }
  });
  LoadedSettings loaded = settingsFrom([&general](std::string_view key) {
    const auto found = general.find(key);
    return found == general.end() ? std::nullopt : std::optional<SettingValue>(found->second);
  });
  loaded.problems.insert(loaded.problems.begin(), problems.begin(), problems.end());
  return loaded;
}

LoadedSettings readSettingsFile(const std::string& path) {
  const std::optional<std::string> bytes = fs::readWholeFile(path);
  if (!bytes) {
    LoadedSettings loaded;
    loaded.problems.push_back("Cannot read the settings file \"" + path + "\".");
    return loaded;
  }
  return parseSettingsText(*bytes);
}

std::string defaultSettingsPath() {
  return xdg::configHome() + "/Vakdune/Vakdune.ini";
}

} // namespace vakdune
