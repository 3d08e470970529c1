/*
 * Writes and reads the record of installed versions kept as `installed.ini` in an engine folder's
 * job folder, and takes over the per-user record an earlier build kept. installedStateText and
 * parseInstalledVersions form a round trip: what one run writes is what the next run parses.
 * recordInstalledVersions and readInstalledVersions store and fetch that text through the job
 * folder. takeOverEarlierRecord checks the earlier file against the job folder's trust, parses it,
 * records it and then removes it.
 */
#include "app/state/InstalledVersions.h"

#include "app/state/JobFolder.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/XdgFolders.h"

#include <filesystem>

namespace vakdune::app {

namespace {

constexpr std::string_view kSection = "[Installed]";
constexpr std::string_view kDatVersionKey = "DATVersion";
constexpr std::string_view kEngineVersionKey = "EngineVersion";
constexpr std::string_view kDescriptorKey = "DescriptorSHA256";

} // namespace

std::string earlierBuildsInstalledStatePath() {
  return xdg::stateHome() + "/Vakdune/installed.ini";
}

std::string installedStateText(const InstalledVersions& versions) {
  std::string text(kSection);
  text += '\n';
  text += kDatVersionKey;
  text += '=' + versions.datVersion + '\n';
  text += kEngineVersionKey;
  text += '=' + versions.engineVersion + '\n';
  // An empty digest is left out of the text; on reading, value_or gives back the empty string, so
  // the round trip keeps it.
  if (!versions.descriptorSha256.empty()) {
    text += kDescriptorKey;
    text += '=' + versions.descriptorSha256 + '\n';
  }
  return text;
}

std::optional<InstalledVersions> parseInstalledVersions(std::string_view text) {
  std::optional<std::string> datVersion;
  std::optional<std::string> engineVersion;
  std::optional<std::string> descriptorSha256;
  bool inSection = false;
  // The file is the program's own: names and values are taken as written, blanks and all.
  forEachIniLine(text, "", [&](const IniLine& line) {
    if (line.kind == IniLine::Kind::Section) {
      // Any other section header ends the [Installed] section, so keys under it are skipped until
      // an [Installed] header comes again.
      inSection = line.text == kSection;
    } else if (line.kind == IniLine::Kind::Entry && inSection) {
      // The first value of a key counts, as it does in every settings file the program
      // reads.
      if (line.name == kDatVersionKey && !datVersion) {
        datVersion = line.value;
      } else if (line.name == kEngineVersionKey && !engineVersion) {
        engineVersion = line.value;
      } else if (line.name == kDescriptorKey && !descriptorSha256) {
        descriptorSha256 = line.value;
      }
    }
  });
  // Both versions are required: "[Installed]\nDATVersion=5000\n" alone gives nothing, while a
  // missing digest is allowed.
  if (!datVersion || !engineVersion) {
    return std::nullopt;
  }
  return InstalledVersions{std::move(*datVersion), std::move(*engineVersion),
                           descriptorSha256.value_or("")};
}

void recordInstalledVersions(const JobFolder& folder, const InstalledVersions& versions) {
  folder.folder().replaceFile(JobFolder::kInstalled, installedStateText(versions));
}

std::optional<InstalledVersions> readInstalledVersions(const JobFolder& folder) {
  try {
    const std::optional<std::string> text = folder.folder().readFile(JobFolder::kInstalled);
    return text ? parseInstalledVersions(*text) : std::nullopt;
  } catch (const Exception&) {
    // UntrustedPlace derives from Exception, so it too ends here as no record, like a missing
    // file.
    return std::nullopt;
  }
}

std::optional<InstalledVersions> readInstalledVersions(const std::string& engineFolder) {
  const std::optional<JobFolder> folder = JobFolder::openExisting(engineFolder);
  return folder ? readInstalledVersions(*folder) : std::nullopt;
}

bool takeOverEarlierRecord(const JobFolder& folder, const std::string& earlierPath) {
  // Any record already in the job folder, even a damaged one, stops the takeover.
  if (folder.folder().status(JobFolder::kInstalled)) {
    return false;
  }
  const std::filesystem::path path(earlierPath);
  const std::optional<fs::Folder> earlierFolder = fs::Folder::open(path.parent_path().string());
  const std::string name = path.filename().string();
  // A missing earlier folder or file gives false; an earlier file that fails the trust check
  // raises from checkKeptEntry.
  if (!earlierFolder || !folder.trust().checkKeptEntry(*earlierFolder, name)) {
    return false;
  }
  const std::optional<std::string> text = earlierFolder->readFile(name);
  const std::optional<InstalledVersions> versions =
      text ? parseInstalledVersions(*text) : std::nullopt;
  if (!versions) {
    return false;
  }
  // The record is written before the earlier file is removed, so a crash between the two leaves it
  // in both places rather than neither; a failed removal is ignored, and the file is not taken
  // over again because the job folder now has a record.
  recordInstalledVersions(folder, *versions);
  (void)earlierFolder->remove(name);
  return true;
}

} // namespace vakdune::app
