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
template <typename Choice, size_t Count = 3>
using ChoiceNames = std::array<NamedChoice<Choice>, Count>;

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
template <typename Choice, size_t Count>
[[nodiscard]] std::optional<Choice> choiceNamed(const ChoiceNames<Choice, Count>& names,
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
template <typename Choice, size_t Count>
[[nodiscard]] std::string_view nameOf(const ChoiceNames<Choice, Count>& names, Choice choice) {
  for (const NamedChoice<Choice>& named : names) {
    if (named.choice == choice) {
      return named.name;
    }
  }
  return {};
}

// "a, b or c": the names, as the messages about a wrong value list them.
template <typename Choice, size_t Count>
[[nodiscard]] std::string choicesText(const ChoiceNames<Choice, Count>& names) {
  std::string text;
  for (size_t i = 0; i < Count; ++i) {
    text += i == 0 ? "" : i + 1 == Count ? " or " : ", ";
    text += names[i].name;
  }
  return text;
}

// Whether an update descriptor must carry a signature that verifies: Off reads it as it
// comes (nothing is fetched or checked beside it), Required refuses it unless a signer
// named in UpdateSigners signed it.
enum class SignedUpdates : uint8_t { Off, Required };
inline constexpr ChoiceNames<SignedUpdates, 2> kSignedUpdatesNames{
    {{SignedUpdates::Off, "off"}, {SignedUpdates::Required, "required"}}};

// The program's settings with their compiled-in defaults. The Qt side loads them from
// the settings file; tests and tools fill them directly.
struct Settings {
  // One server, which may carry ":port", or mirrors tried in turn ("a, b:2121, [::1]",
  // parseServerList).
  std::string updateServerHost = "localhost";
  std::string anonymousPassword = "anonymous@localhost";
  std::string engineFolder = defaultEngineFolder();
  int connectTimeoutSeconds = 30; // 0: no limit
  int readTimeoutSeconds = 60;    // 0: no limit
  FtpDataMode ftpDataMode = FtpDataMode::Auto;
  int dataConnectTimeoutSeconds = 10; // 0: no limit
  // Signers whose packages are started. Empty: the window shows the first verified
  // signer and asks before it trusts it (and writes it here); vakdune-update refuses.
  std::vector<std::string> trustedPublishers;
  std::string workFolder; // empty: the folder the program started in
  UpdateServerScheme updateServerScheme = UpdateServerScheme::Ftp;
  FtpTls ftpTls = FtpTls::Off;
  std::string tlsCaFile; // PEM file of further trusted roots; empty: none
  // The HTTP proxy ("host:port" or "http://host:port") for every scheme; empty: the
  // environment's (http_proxy and the others), if any.
  std::string proxyServer;
  std::string proxyUser;              // empty: the user the proxy's address names
  std::optional<std::string> noProxy; // given: replaces no_proxy
  std::string proxyPasswordFile;      // empty: the password the proxy's address names
  // SHA-256 fingerprints (64 lower-case hex digits) of the certificates that may sign the
  // update descriptor; empty: none.
  std::vector<std::string> updateSigners;
  // Off while no signer is named, Required once one is (RequireSignedUpdates).
  SignedUpdates signedUpdates = SignedUpdates::Off;
  // The most bytes a download whose size its server does not announce may bring; 0: no
  // limit.
  uint64_t maxDownloadSize = uint64_t{2} << 30;
  // The slowest a download may arrive: fewer than lowSpeedLimit bytes per second over
  // lowSpeedTimeSeconds ends it; 0 in either: no such limit.
  uint64_t lowSpeedLimit = 1024;
  int lowSpeedTimeSeconds = 60;
  // With several mirrors, the wait before the second round over them; the third waits
  // twice as long. 0: none.
  int mirrorRetryDelaySeconds = 30;
  // Commands vakdune-update runs after an installation and after a failed run, as words
  // (splitCommandWords); empty: none. The window runs neither.
  std::vector<std::string> onUpdateExecute;
  std::vector<std::string> onErrorExecute;

  [[nodiscard]] static std::string defaultEngineFolder();
};

} // namespace vakdune
