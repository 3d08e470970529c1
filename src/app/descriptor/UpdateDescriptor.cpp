/*
 * Reads the update descriptor into an UpdateInfo and decides whether its server folder, file names
 * and versions may be used. ReadUpdateInfo fills the fields, and RefusedDescriptorKey names the
 * first unusable one. UpdateServerAddress and the text builders then join the values as they
 * stand, with no checks of their own.
 */
#include "app/descriptor/UpdateDescriptor.h"

#include "app/AppTexts.h"
#include "app/descriptor/Versions.h"
#include "app/download/AddressParsing.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cctype>

namespace vakdune::app {

namespace {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Bytes below 0x20 and DEL count as control characters. Bytes of multi-byte UTF-8 sequences are
  // 0x80 or above and pass.
  return byte < 0x20 || byte == 0x7F;
}

bool containsAny(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

bool hasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), isControl);
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  // Compares the tail byte by byte through tolower, so "Update.ZIP" ends in ".zip". The size check
  // keeps the pointer subtraction inside the text.
  return text.size() >= suffix.size() &&
         std::equal(suffix.begin(), suffix.end(),
                    text.end() - static_cast<ptrdiff_t>(suffix.size()), [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// "@" would start a user part and move the download to another server; "\" and ":" are
// cut as separators when the local name is taken from the address.
bool isBareName(std::string_view name, std::string_view extension) {
  // The name must be longer than the extension, so ".zip" alone is refused while "a.zip" passes.
  return name.size() > extension.size() && endsWithIgnoringCase(name, extension) &&
         !containsAny(name, "/\\:@") && !hasControl(name);
}

bool isServerFolder(std::string_view path) {
  // The leading '/' ends the host part once UpdateServerAddress joins the path after the host, so
  // the path cannot lengthen the host name.
  return path.starts_with('/') && !containsAny(path, "@\\") && !hasControl(path);
}

} // namespace

std::string RefusedDescriptorKey(const UpdateInfo& info) {
  const bool namesAFile = !info.ZipName.empty() || !info.PackageName.empty();
  // A folder is required once either name is given, and a folder given without names must still be
  // well formed. Both being empty passes.
  if ((namesAFile || !info.ZipPath.empty()) && !isServerFolder(info.ZipPath)) {
    return "[zip] filepath";
  }
  if (!info.ZipName.empty() && !isBareName(info.ZipName, ".zip")) {
    return "[zip] filename";
  }
  if (!info.PackageName.empty() && !isBareName(info.PackageName, ".exe")) {
    return "[SuperDat-IA32] filename";
  }
  // Versions are checked even when empty, and isPrintableText accepts the empty text.
  if (!isPrintableText(info.DatVersionValue)) {
    return "[SuperDat-IA32] DATVersion";
  }
  if (!isPrintableText(info.EngineVersionValue)) {
    return "[SuperDat-IA32] EngineVersion";
  }
  return {};
}

std::string UpdateServerAddress(std::string_view scheme, std::string_view serverHost,
                                std::string_view path) {
  std::string address(scheme);
  // No separator is added here: the path must begin with '/', as RefusedDescriptorKey demands of
  // the folder.
  address += "://";
  address += serverHost;
  address += path;
  return address;
}

std::string DescriptorAddress(std::string_view serverHost, std::string_view scheme) {
  return UpdateServerAddress(scheme, serverHost, kDescriptorServerPath);
}

UpdateInfo ReadUpdateInfo(const IniFile& descriptor) {
  UpdateInfo info;
  info.ZipName = descriptor.readString("zip", "filename");
  info.PackageName = descriptor.readString("SuperDat-IA32", "filename");
  info.DatVersionValue = descriptor.readString("SuperDat-IA32", "DATVersion");
  info.EngineVersionValue = descriptor.readString("SuperDat-IA32", "EngineVersion");
  info.ZipPath = descriptor.readString("zip", "filepath");
  info.Signed.ZipSHA256 = descriptor.readString("Signed", "ZipSHA256");
  info.Signed.ZipSize = descriptor.readString("Signed", "ZipSize");
  info.Signed.PackageSHA256 = descriptor.readString("Signed", "PackageSHA256");
  info.Signed.PackageSize = descriptor.readString("Signed", "PackageSize");
  info.Signed.Expires = descriptor.readString("Signed", "Expires");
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
  // Keeps the path up to and including its last '/' or '\'. With no separator the path becomes
  // empty, and the separator alone is returned.
  const size_t last = path.find_last_of("/\\");
  path.erase(last == std::string::npos ? 0 : last + 1);
  if (path.empty() || path.back() != kPathSeparator) {
    path += kPathSeparator;
  }
  return path;
}

std::string CompletionText(const UpdateInfo& info) {
  return std::string(texts::kCompletionPrefix) + info.DatVersionValue +
         std::string(texts::kEngineVersionLabel) + info.EngineVersionValue;
}

} // namespace vakdune::app
