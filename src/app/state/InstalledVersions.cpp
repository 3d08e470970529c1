#include "app/state/InstalledVersions.h"

#include "app/state/JobFolder.h"
#include "platform/Exception.h"
#include "platform/XdgFolders.h"

#include <filesystem>

namespace vakdune::app {

namespace {

constexpr std::string_view kSection = "[Installed]";
constexpr std::string_view kDatVersionKey = "DATVersion";
constexpr std::string_view kEngineVersionKey = "EngineVersion";
constexpr std::string_view kDescriptorKey = "DescriptorSHA256";

std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line;
}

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
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = withoutCarriageReturn(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with('[')) {
      inSection = line == kSection;
      continue;
    }
    const size_t equals = line.find('=');
    if (!inSection || equals == std::string_view::npos) {
      continue;
    }
    const std::string_view key = line.substr(0, equals);
    std::string value(line.substr(equals + 1));
    // The first value of a key counts, as it does in every settings file the program reads.
    if (key == kDatVersionKey && !datVersion) {
      datVersion = std::move(value);
    } else if (key == kEngineVersionKey && !engineVersion) {
      engineVersion = std::move(value);
    } else if (key == kDescriptorKey && !descriptorSha256) {
      descriptorSha256 = std::move(value);
    }
  }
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
    return std::nullopt;
  }
}

std::optional<InstalledVersions> readInstalledVersions(const std::string& engineFolder) {
  const std::optional<JobFolder> folder = JobFolder::openExisting(engineFolder);
  return folder ? readInstalledVersions(*folder) : std::nullopt;
}

bool takeOverEarlierRecord(const JobFolder& folder, const std::string& earlierPath) {
  if (folder.folder().status(JobFolder::kInstalled)) {
    return false;
  }
  const std::filesystem::path path(earlierPath);
  const std::optional<fs::Folder> earlierFolder = fs::Folder::open(path.parent_path().string());
  const std::string name = path.filename().string();
  if (!earlierFolder || !folder.trust().checkKeptEntry(*earlierFolder, name)) {
    return false;
  }
  const std::optional<std::string> text = earlierFolder->readFile(name);
  const std::optional<InstalledVersions> versions =
      text ? parseInstalledVersions(*text) : std::nullopt;
  if (!versions) {
    return false;
  }
  recordInstalledVersions(folder, *versions);
  (void)earlierFolder->remove(name);
  return true;
}

} // namespace vakdune::app
