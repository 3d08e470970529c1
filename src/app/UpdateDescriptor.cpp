/*
 * Builds the update server's addresses, reads the descriptor's INI keys into UpdateInfo, adds both
 * versions to a caption and finds the executable's folder.
 */
#include "app/UpdateDescriptor.h"

#include "app/AddressParsing.h"
#include "app/AppTexts.h"
#include "platform/FileSystem.h"

namespace vakdune::app {

namespace {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

} // namespace

// Plain concatenation with nothing inserted between host and path, so the path must bring its own
// leading slash.
std::string UpdateServerAddress(std::string_view scheme, std::string_view serverHost,
                                std::string_view path) {
  std::string address(scheme);
  address += "://";
  address += serverHost;
  address += path;
  return address;
}

// Takes host before scheme, the reverse of UpdateServerAddress's order.
std::string DescriptorAddress(std::string_view serverHost, std::string_view scheme) {
  return UpdateServerAddress(scheme, serverHost, kDescriptorServerPath);
}

// The package name and both versions come from section "SuperDat-IA32"; the zip's name and path
// come from "zip".
UpdateInfo ReadUpdateInfo(const IniFile& descriptor) {
  UpdateInfo info;
  info.ZipName = descriptor.readString("zip", "filename");
  info.PackageName = descriptor.readString("SuperDat-IA32", "filename");
  info.DatVersionValue = descriptor.readString("SuperDat-IA32", "DATVersion");
  info.EngineVersionValue = descriptor.readString("SuperDat-IA32", "EngineVersion");
  info.ZipPath = descriptor.readString("zip", "filepath");
  return info;
}

std::string CaptionWithVersions(std::string_view caption, const UpdateInfo& info) {
  std::string text(caption);
  text += texts::kDatVersionLabel;
  text += info.DatVersionValue;
  text += texts::kEngineVersionLabel;
  text += info.EngineVersionValue;
  return text;
}

std::string ExecutableFolder() {
  std::string path = fs::executablePath();
  const size_t last = path.find_last_of("/\\");
  // Keeps everything up to the last slash or backslash: "/opt/v/app" gives "/opt/v/"; with no
  // separator the path becomes empty.
  path.erase(last == std::string::npos ? 0 : last + 1);
  // An empty path becomes just the platform separator.
  if (path.empty() || path.back() != kPathSeparator) {
    path += kPathSeparator;
  }
  return path;
}

} // namespace vakdune::app
