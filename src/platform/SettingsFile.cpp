#include "platform/SettingsFile.h"

#include "platform/CommandWords.h"
#include "platform/Fingerprint.h"
#include "platform/ServerList.h"
#include "platform/XdgFolders.h"

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace vakdune {

namespace {

constexpr std::string_view kBlanks = " \t\r";

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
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
  int seconds = -1;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, seconds);
  if (text->empty() || error != std::errc() || stop != end || seconds < 0) {
    problems.push_back(std::string(key) + " must be a whole number of seconds, not \"" + *text +
                       "\".");
    return std::nullopt;
  }
  return seconds;
}

std::optional<uint64_t> countOf(const SettingLookup& lookup, std::string_view key,
                                std::string_view unit, std::vector<std::string>& problems) {
  const std::optional<std::string> text = textOf(lookup, key, problems);
  if (!text) {
    return std::nullopt;
  }
  uint64_t bytes = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, bytes);
  if (text->empty() || error != std::errc() || stop != end) {
    problems.push_back(std::string(key) + " must be a whole number of " + std::string(unit) +
                       ", not \"" + *text + "\".");
    return std::nullopt;
  }
  return bytes;
}

// The choice the key's value names, blanks around it aside; nothing when the key is
// missing or names none of them, which is a problem.
template <typename Choice, size_t Count>
std::optional<Choice> choiceOf(const SettingLookup& lookup, std::string_view key,
                               const ChoiceNames<Choice, Count>& names,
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

// UpdateSigners and RequireSignedUpdates: signed descriptors become required as soon as a
// signer is named, unless the setting turns them off; asking for them without naming a
// signer is a problem, and the window, which goes on, then refuses every descriptor.
void readSigningSettings(const SettingLookup& lookup, Settings& s,
                         std::vector<std::string>& problems) {
  for (const std::string& item : lookup("UpdateSigners").value_or(SettingValue{})) {
    if (trimmed(item).empty()) {
      continue;
    }
    if (const std::optional<std::string> fingerprint = sha256FingerprintNamed(item)) {
      s.updateSigners.push_back(*fingerprint);
    } else {
      problems.push_back("UpdateSigners must list SHA-256 fingerprints (64 hexadecimal digits), "
                         "not \"" +
                         item + "\".");
    }
  }
  s.signedUpdates = s.updateSigners.empty() ? SignedUpdates::Off : SignedUpdates::Required;
  if (lookup("RequireSignedUpdates")) {
    // A value that is neither asks for something: it is taken as the stricter.
    s.signedUpdates = choiceOf(lookup, "RequireSignedUpdates", kSignedUpdatesNames, problems)
                          .value_or(SignedUpdates::Required);
  }
  if (s.signedUpdates == SignedUpdates::Required && s.updateSigners.empty()) {
    problems.emplace_back(
        "RequireSignedUpdates=required needs the fingerprint of a signer in UpdateSigners.");
  }
}

// A command line, split into words; nothing when the key is missing or blank, and a
// problem when a double quote is not closed.
std::vector<std::string> commandOf(const RawSettingLookup& rawLookup, std::string_view key,
                                   std::vector<std::string>& problems) {
  const std::optional<std::string> line = rawLookup ? rawLookup(key) : std::nullopt;
  if (!line) {
    return {};
  }
  std::optional<std::vector<std::string>> words = splitCommandWords(*line);
  if (!words) {
    problems.push_back(std::string(key) + " has a double quote that is not closed.");
    return {};
  }
  return std::move(*words);
}

// One server, or several mirrors: the file's commas make the value a list, which is
// joined back with ", " (one server stays exactly as written, blanks around it aside).
void readServerList(const SettingLookup& lookup, Settings& s, std::vector<std::string>& problems) {
  const std::optional<SettingValue> value = lookup("UpdateServerHost");
  if (!value) {
    return;
  }
  if (value->size() == 1 && value->front().empty()) {
    problems.emplace_back("UpdateServerHost must name a server.");
    s.updateServerHost.clear();
    return;
  }
  std::string joined;
  for (const std::string& entry : *value) {
    joined += (joined.empty() ? "" : ", ") + entry;
  }
  if (!parseServerList(joined)) {
    problems.push_back("UpdateServerHost must list servers as host, host:port or [IPv6]:port "
                       "separated by commas, not \"" +
                       joined + "\".");
    return;
  }
  s.updateServerHost = joined;
}

} // namespace

LoadedSettings settingsFrom(const SettingLookup& lookup, const RawSettingLookup& rawLookup) {
  LoadedSettings loaded;
  Settings& s = loaded.settings;
  std::vector<std::string>& problems = loaded.problems;
  readServerList(lookup, s, problems);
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
  s.proxyServer = std::string(trimmed(textOf(lookup, "ProxyServer", problems).value_or("")));
  s.proxyUser = textOf(lookup, "ProxyUser", problems).value_or(s.proxyUser);
  s.proxyPasswordFile = textOf(lookup, "ProxyPasswordFile", problems).value_or("");
  // A list of hosts: the file's commas make it a list, which is joined back.
  if (const std::optional<SettingValue> hosts = lookup("NoProxy")) {
    std::string joined;
    for (const std::string& host : *hosts) {
      joined += (joined.empty() ? "" : ",") + host;
    }
    s.noProxy = joined;
  }
  s.maxDownloadSize =
      countOf(lookup, "MaxDownloadSize", "bytes", problems).value_or(s.maxDownloadSize);
  s.lowSpeedLimit =
      countOf(lookup, "LowSpeedLimit", "bytes per second", problems).value_or(s.lowSpeedLimit);
  s.lowSpeedTimeSeconds =
      secondsOf(lookup, "LowSpeedTime", problems).value_or(s.lowSpeedTimeSeconds);
  s.mirrorRetryDelaySeconds =
      secondsOf(lookup, "MirrorRetryDelay", problems).value_or(s.mirrorRetryDelaySeconds);
  for (const std::string& publisher : lookup("TrustedPublishers").value_or(SettingValue{})) {
    if (!trimmed(publisher).empty()) {
      s.trustedPublishers.emplace_back(trimmed(publisher));
    }
  }
  readSigningSettings(lookup, s, problems);
  s.onUpdateExecute = commandOf(rawLookup, "OnUpdateExecute", problems);
  s.onErrorExecute = commandOf(rawLookup, "OnErrorExecute", problems);
  return loaded;
}

LoadedSettings parseSettingsText(std::string_view text) {
  std::map<std::string, SettingValue, std::less<>> general;
  std::map<std::string, std::string, std::less<>> rawGeneral;
  std::vector<std::string> problems;
  // Keys before any section header belong to [General], as the settings store has it.
  bool inGeneral = true;
  size_t lineNumber = 0;
  std::istringstream lines{std::string(text)};
  for (std::string rawLine; std::getline(lines, rawLine);) {
    ++lineNumber;
    const std::string_view line = trimmed(rawLine);
    if (line.empty() || line.front() == ';' || line.front() == '#') {
      continue;
    }
    if (line.front() == '[') {
      inGeneral = line == "[General]";
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      problems.push_back("Line " + std::to_string(lineNumber) + " is not a key=value line.");
      continue;
    }
    const std::string key(trimmed(line.substr(0, equals)));
    if (inGeneral && general.find(key) == general.end()) {
      general.emplace(key, splitValue(trimmed(line.substr(equals + 1))));
      rawGeneral.emplace(key, trimmed(line.substr(equals + 1)));
    }
  }
  LoadedSettings loaded = settingsFrom(
      [&general](std::string_view key) {
        const auto found = general.find(key);
        return found == general.end() ? std::nullopt : std::optional<SettingValue>(found->second);
      },
      [&rawGeneral](std::string_view key) {
        const auto found = rawGeneral.find(key);
        return found == rawGeneral.end() ? std::nullopt : std::optional<std::string>(found->second);
      });
  loaded.problems.insert(loaded.problems.begin(), problems.begin(), problems.end());
  return loaded;
}

LoadedSettings readSettingsFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    LoadedSettings loaded;
    loaded.problems.push_back("Cannot read the settings file \"" + path + "\".");
    return loaded;
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return parseSettingsText(bytes.str());
}

std::string defaultSettingsPath() {
  return xdg::configHome() + "/Vakdune/Vakdune.ini";
}

} // namespace vakdune
