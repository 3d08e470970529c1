#pragma once

#include <string>
#include <vector>

namespace vakdune {

// The program's settings with their compiled-in defaults. The Qt side loads them from
// the settings file; tests and tools fill them directly.
struct Settings {
  std::string updateServerHost = "localhost"; // may carry ":port"
  std::string anonymousPassword = "anonymous@localhost";
  std::string engineFolder = defaultEngineFolder();
  int connectTimeoutSeconds = 30;             // 0: no limit
  int readTimeoutSeconds = 60;                // 0: no limit
  std::vector<std::string> trustedPublishers; // empty: any valid chain
  std::string updateServerScheme = "ftp";     // ftp, http or https: how the update set is fetched
  std::string ftpTls = "off";                 // off, required or opportunistic
  std::string tlsCaFile;                      // PEM file of further trusted roots; empty: none

  [[nodiscard]] static std::string defaultEngineFolder();
};

} // namespace vakdune
