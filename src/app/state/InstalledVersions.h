#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vakdune::app {

// The versions an installation puts in place, recorded with it, and the SHA-256 of the
// descriptor they came from (empty where none was recorded).
struct InstalledVersions {
  InstalledVersions() = default;
  InstalledVersions(std::string dat, std::string engine, std::string descriptor = {})
      : datVersion(std::move(dat)), engineVersion(std::move(engine)),
        descriptorSha256(std::move(descriptor)) {}

  std::string datVersion;
  std::string engineVersion;
  std::string descriptorSha256;

  bool operator==(const InstalledVersions&) const = default;
};

// $XDG_STATE_HOME/Vakdune/installed.ini (~/.local/state/Vakdune/installed.ini).
[[nodiscard]] std::string defaultInstalledStatePath();

// The state file's text and its reading live side by side, so that what a run records is
// what the next run compares. The text is UTF-8:
//   [Installed]
//   DATVersion=5000
//   EngineVersion=4400
//   DescriptorSHA256=9f86d081…   (64 hex digits; left out when unknown)
[[nodiscard]] std::string installedStateText(const InstalledVersions& versions);
// Nothing unless both versions are there: a file that is damaged or was edited by hand
// counts as no installation recorded, so the next run installs again.
[[nodiscard]] std::optional<InstalledVersions> parseInstalledVersions(std::string_view text);

// Replaces the state file in one step (a crash leaves the old or the new one), creating
// its folder when missing.
void recordInstalledVersions(const std::string& statePath, const InstalledVersions& versions);
// Nothing when the file is missing or unreadable.
[[nodiscard]] std::optional<InstalledVersions> readInstalledVersions(const std::string& statePath);

} // namespace vakdune::app
