#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune {

// How FTP data connections are made: active mode giving way to passive mode when the
// active connection cannot be made, active mode only, or passive mode only.
enum class FtpDataMode { Auto, Active, Passive };

// The mode a setting's text names ("auto", "active", "passive", in any letter case);
// nothing for any other text.
[[nodiscard]] std::optional<FtpDataMode> ftpDataModeNamed(std::string_view text);

// Whether an update descriptor must carry a signature that verifies: Off reads it as it
// comes (nothing is fetched or checked beside it), Required refuses it unless a signer
// named in UpdateSigners signed it.
enum class SignedUpdates { Off, Required };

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
  std::vector<std::string> trustedPublishers; // empty: any valid chain
  std::string workFolder;                     // empty: the folder the program started in
  std::string updateServerScheme = "ftp";     // ftp, http or https: how the update set is fetched
  std::string ftpTls = "off";                 // off, required or opportunistic
  std::string tlsCaFile;                      // PEM file of further trusted roots; empty: none
  // SHA-256 fingerprints (64 lower-case hex digits) of the certificates that may sign the
  // update descriptor; empty: none.
  std::vector<std::string> updateSigners;
  // Off while no signer is named, Required once one is (RequireSignedUpdates).
  SignedUpdates signedUpdates = SignedUpdates::Off;

  [[nodiscard]] static std::string defaultEngineFolder();
};

} // namespace vakdune
