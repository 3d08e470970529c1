#include "platform/SettingsFile.h"

#include "platform/CommandWords.h"
#include "platform/FileSystem.h"
#include "platform/Fingerprint.h"
#include "platform/IniFile.h"
#include "platform/ServerList.h"
#include "platform/SettingsTexts.h"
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
    problems.push_back(settings_texts::notOneText(key));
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
    problems.push_back(settings_texts::notWholeNumber(key, "seconds", *text));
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
  const std::optional<uint64_t> count = wholeNumber<uint64_t>(*text);
  if (!count) {
    problems.push_back(settings_texts::notWholeNumber(key, unit, *text));
  }
  return count;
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
    problems.push_back(settings_texts::notAChoice(key, choicesText(names), *text));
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
      problems.push_back(settings_texts::notAFingerprint(item));
    }
  }
  s.signedUpdates = s.updateSigners.empty() ? SignedUpdates::Off : SignedUpdates::Required;
  if (lookup("RequireSignedUpdates")) {
    // A value that is neither asks for something: it is taken as the stricter.
    s.signedUpdates = choiceOf(lookup, "RequireSignedUpdates", kSignedUpdatesNames, problems)
                          .value_or(SignedUpdates::Required);
  }
  if (s.signedUpdates == SignedUpdates::Required && s.updateSigners.empty()) {
    problems.emplace_back(settings_texts::kRequiredNeedsSigner);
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
    problems.push_back(settings_texts::unclosedQuote(key));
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
    problems.emplace_back(settings_texts::kNoServerHost);
    s.updateServerHost.clear();
    return;
  }
  std::string joined;
  for (const std::string& entry : *value) {
    joined += (joined.empty() ? "" : ", ") + entry;
  }
  if (!parseServerList(joined)) {
    problems.push_back(settings_texts::badServerList(joined));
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
    problems.emplace_back(settings_texts::kEmptyEngineFolder);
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
  forEachIniLine(text, kIniBlanks, [&](const IniLine& line) {
    switch (line.kind) {
    case IniLine::Kind::Section: inGeneral = line.text == "[General]"; break;
    case IniLine::Kind::NoEntry:
      problems.push_back(settings_texts::notKeyValueLine(line.number));
      break;
    case IniLine::Kind::Entry:
      if (inGeneral && general.find(line.name) == general.end()) {
        general.emplace(line.name, splitValue(line.value));
        rawGeneral.emplace(line.name, line.value);
      }
      break;
    }
  });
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
  const std::optional<std::string> bytes = fs::readWholeFile(path);
  if (!bytes) {
    LoadedSettings loaded;
    loaded.problems.push_back(settings_texts::cannotReadFile(path));
    return loaded;
  }
  return parseSettingsText(*bytes);
}

std::string defaultSettingsPath() {
  return xdg::configHome() + "/Vakdune/Vakdune.ini";
}

} // namespace vakdune
