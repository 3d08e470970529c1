#pragma once

#include "platform/CodePage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune {

// How FTP data connections are made: active mode giving way to passive mode when the
// active connection cannot be made, active mode only, or passive mode only.
enum class FtpDataMode : uint8_t { Auto, Active, Passive };

// FTP over TLS, asked for with AUTH TLS after the greeting (explicit mode).
enum class FtpTls : uint8_t {
  Off,          // plain FTP
  Required,     // TLS or nothing: a server that refuses gets no further command
  Opportunistic // TLS when the server accepts AUTH TLS, plain FTP otherwise
};

// How the descriptor, the zip and the package are fetched from UpdateServerHost.
enum class UpdateServerScheme : uint8_t { Ftp, Http, Https };

// A setting whose value is one of a few names.
template <typename Choice>
struct NamedChoice {
  Choice choice;
  std::string_view name;
};
template <typename Choice>
using ChoiceNames = std::array<NamedChoice<Choice>, 3>;

inline constexpr ChoiceNames<FtpDataMode> kFtpDataModeNames{{{FtpDataMode::Auto, "auto"},
                                                             {FtpDataMode::Active, "active"},
                                                             {FtpDataMode::Passive, "passive"}}};
inline constexpr ChoiceNames<FtpTls> kFtpTlsNames{{{FtpTls::Off, "off"},
                                                   {FtpTls::Required, "required"},
                                                   {FtpTls::Opportunistic, "opportunistic"}}};
inline constexpr ChoiceNames<UpdateServerScheme> kUpdateServerSchemeNames{
    {{UpdateServerScheme::Ftp, "ftp"},
     {UpdateServerScheme::Http, "http"},
     {UpdateServerScheme::Https, "https"}}};

// The choice a setting's text names, in any letter case; nothing for any other text.
template <typename Choice>
[[nodiscard]] std::optional<Choice> choiceNamed(const ChoiceNames<Choice>& names,
                                                std::string_view text) {
  const std::string key = codepage::asciiLower(text);
  for (const NamedChoice<Choice>& named : names) {
    if (key == named.name) {
      return named.choice;
    }
  }
  return std::nullopt;
}

// The name a choice has in the settings file (and, for a scheme, in an address).
template <typename Choice>
[[nodiscard]] std::string_view nameOf(const ChoiceNames<Choice>& names, Choice choice) {
  for (const NamedChoice<Choice>& named : names) {
    if (named.choice == choice) {
      return named.name;
    }
  }
  return {};
}

// "a, b or c": the names, as the messages about a wrong value list them.
template <typename Choice>
[[nodiscard]] std::string choicesText(const ChoiceNames<Choice>& names) {
  return std::string(names[0].name) + ", " + std::string(names[1].name) + " or " +
         std::string(names[2].name);
}

// The program's settings with their compiled-in defaults. The Qt side loads them from
// the settings file; tests and tools fill them directly.
struct Settings {
  std::string updateServerHost = "localhost"; // may carry ":port"
  std::string anonymousPassword = "anonymous@localhost";
  std::string engineFolder = defaultEngineFolder();
  int connectTimeoutSeconds = 30; // 0: no limit
  int readTimeoutSeconds = 60;    // 0: no limit
  FtpDataMode ftpDataMode = FtpDataMode::Auto;
  int dataConnectTimeoutSeconds = 10;         // 0: no limit
  // Signers whose packages are started. Empty: the window shows the first verified
  // signer and asks before it trusts it (and writes it here); vakdune-update refuses.
  std::vector<std::string> trustedPublishers;
  std::string workFolder;                     // empty: the folder the program started in
  UpdateServerScheme updateServerScheme = UpdateServerScheme::Ftp;
  FtpTls ftpTls = FtpTls::Off;
  std::string tlsCaFile; // PEM file of further trusted roots; empty: none

  [[nodiscard]] static std::string defaultEngineFolder();
};

} // namespace vakdune
