#pragma once

#include <string>
#include <string_view>

// The problems the settings file can have, each written once. The tools print them and
// refuse to run (exit status 2); the window keeps the defaults of the keys they name.
namespace vakdune::settings_texts {

// A key given more than once, or with a comma list, where one value belongs.
inline std::string notOneText(std::string_view key) {
  return std::string(key) + " must be one text, not a list.";
}

// "ReadTimeout must be a whole number of seconds, not "ten"." (the unit varies: seconds,
// bytes, bytes per second).
inline std::string notWholeNumber(std::string_view key, std::string_view unit,
                                  std::string_view value) {
  return std::string(key) + " must be a whole number of " + std::string(unit) + ", not \"" +
         std::string(value) + "\".";
}

// "FtpDataMode must be auto, passive or active, not "x"." (the choices come with the key).
inline std::string notAChoice(std::string_view key, std::string_view choices,
                              std::string_view value) {
  return std::string(key) + " must be " + std::string(choices) + ", not \"" + std::string(value) +
         "\".";
}

inline std::string notAFingerprint(std::string_view item) {
  return "UpdateSigners must list SHA-256 fingerprints (64 hexadecimal digits), not \"" +
         std::string(item) + "\".";
}

inline constexpr std::string_view kRequiredNeedsSigner =
    "RequireSignedUpdates=required needs the fingerprint of a signer in UpdateSigners.";

// OnUpdateExecute and OnErrorExecute.
inline std::string unclosedQuote(std::string_view key) {
  return std::string(key) + " has a double quote that is not closed.";
}

inline constexpr std::string_view kNoServerHost = "UpdateServerHost must name a server.";
inline std::string badServerList(std::string_view list) {
  return "UpdateServerHost must list servers as host, host:port or [IPv6]:port separated by "
         "commas, not \"" +
         std::string(list) + "\".";
}
inline constexpr std::string_view kEmptyEngineFolder =
    "EngineFolder is empty; it must name the folder of the definition files.";

inline std::string notKeyValueLine(size_t lineNumber) {
  return "Line " + std::to_string(lineNumber) + " is not a key=value line.";
}

inline std::string cannotReadFile(std::string_view path) {
  return "Cannot read the settings file \"" + std::string(path) + "\".";
}

} // namespace vakdune::settings_texts
