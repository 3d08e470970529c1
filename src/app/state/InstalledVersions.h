#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vakdune::app {

class JobFolder;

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

// Where an earlier build recorded the versions, once per user:
// $XDG_STATE_HOME/Vakdune/installed.ini (~/.local/state/Vakdune/installed.ini).
[[nodiscard]] std::string earlierBuildsInstalledStatePath();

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

// The record belongs to the engine folder: `installed.ini` in its job folder, which every
// job on it shares, whoever runs it.
//
// Replaces the record in one step (a crash leaves the old or the new one).
void recordInstalledVersions(const JobFolder& folder, const InstalledVersions& versions);
// Nothing when no record is there or it cannot be read.
[[nodiscard]] std::optional<InstalledVersions> readInstalledVersions(const JobFolder& folder);
// The versions recorded for an engine folder; nothing when it or its job folder is
// missing. Raises UntrustedPlace when what it finds cannot be trusted.
[[nodiscard]] std::optional<InstalledVersions>
readInstalledVersions(const std::string& engineFolder);
// Moves the record an earlier build kept at `earlierPath` into the job folder when the job
// folder has none yet; true when it did. A record there that the job folder's trust does
// not cover raises UntrustedPlace; one that is damaged is left where it is.
bool takeOverEarlierRecord(const JobFolder& folder, const std::string& earlierPath);

} // namespace vakdune::app
