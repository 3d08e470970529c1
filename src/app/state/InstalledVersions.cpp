#include "app/state/InstalledVersions.h"

#include "platform/DurableFiles.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/XdgFolders.h"

#include <filesystem>

namespace vakdune::app {

namespace {

constexpr std::string_view kSection = "[Installed]";
constexpr std::string_view kDatVersionKey = "DATVersion";
constexpr std::string_view kEngineVersionKey = "EngineVersion";

} // namespace

std::string defaultInstalledStatePath() {
  return xdg::stateHome() + "/Vakdune/installed.ini";
}

std::string installedStateText(const InstalledVersions& versions) {
  std::string text(kSection);
  text += '\n';
  text += kDatVersionKey;
  text += '=' + versions.datVersion + '\n';
  text += kEngineVersionKey;
  text += '=' + versions.engineVersion + '\n';
  return text;
}

std::optional<InstalledVersions> parseInstalledVersions(std::string_view text) {
  std::optional<std::string> datVersion;
  std::optional<std::string> engineVersion;
  bool inSection = false;
  // The file is the program's own: names and values are taken as written, blanks and all.
  forEachIniLine(text, "", [&](const IniLine& line) {
    if (line.kind == IniLine::Kind::Section) {
      inSection = line.text == kSection;
    } else if (line.kind == IniLine::Kind::Entry && inSection) {
      // The first value of a key counts, as it does in every settings file the program
      // reads.
      if (line.name == kDatVersionKey && !datVersion) {
        datVersion = line.value;
      } else if (line.name == kEngineVersionKey && !engineVersion) {
        engineVersion = line.value;
      }
    }
  });
  if (!datVersion || !engineVersion) {
    return std::nullopt;
  }
  return InstalledVersions{std::move(*datVersion), std::move(*engineVersion)};
}

void recordInstalledVersions(const std::string& statePath, const InstalledVersions& versions) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(statePath).parent_path(), error);
  if (error) {
    throw Exception("Cannot create the folder of \"" + statePath + "\". " + error.message());
  }
  durable::replaceFile(statePath, installedStateText(versions));
}

std::optional<InstalledVersions> readInstalledVersions(const std::string& statePath) {
  const std::optional<std::string> text = fs::readWholeFile(statePath);
  return text ? parseInstalledVersions(*text) : std::nullopt;
}

} // namespace vakdune::app
