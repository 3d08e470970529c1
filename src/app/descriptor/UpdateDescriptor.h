#pragma once

#include "platform/IniFile.h"

#include <string>
#include <string_view>

namespace vakdune::app {

// The section [Signed] of a signed descriptor: what its signature vouches for beside the
// descriptor's own values. Texts as they stand; SignedSection.h reads them. Readers that
// know nothing of signatures pass the section by.
struct SignedValues {
  std::string ZipSHA256;     // lower-case hex
  std::string ZipSize;       // bytes, decimal
  std::string PackageSHA256; // lower-case hex
  std::string PackageSize;   // bytes, decimal
  std::string Expires;       // ISO 8601 UTC, "2026-12-31T00:00:00Z"
};

// What the vendor's update descriptor names: the two update forms, their server folder
// and the versions. Empty until the descriptor has been read.
struct UpdateInfo {
  std::string ZipPath;     // server folder of both update files, "/…/"
  std::string ZipName;     // the zip of definition files
  std::string PackageName; // the self-installing package
  std::string DatVersionValue;
  std::string EngineVersionValue;
  std::string AppFolder; // the executable's folder, ending in the path separator
  SignedValues Signed;
  // The SHA-256 of the descriptor's exact bytes, which the installed state records.
  std::string DescriptorSHA256;
  // The descriptor's signature verified (RequireSignedUpdates=required): its [Signed]
  // values bind the files, and its versions may not go back.
  bool SignatureVerified = false;
  // Why the signing rules refused the descriptor (a status line); the values above are
  // then empty. Empty when it was not refused.
  std::string Refusal;
};

inline constexpr std::string_view kDescriptorLocalName = "update.ini";
inline constexpr std::string_view kDescriptorServerPath = "/pub/antivirus/datfiles/4.x/update.ini";

// scheme "://" + host (which may carry ":port") + the descriptor's server path.
[[nodiscard]] std::string DescriptorAddress(std::string_view serverHost,
                                            std::string_view scheme = "ftp");
// scheme "://" host path: where the update set lies on the server, fetched by FTP, HTTP
// or HTTPS as the UpdateServerScheme setting says.
[[nodiscard]] std::string UpdateServerAddress(std::string_view scheme, std::string_view serverHost,
                                              std::string_view path);

// The five values of the descriptor and those of [Signed]; missing sections and keys give
// empty values.
[[nodiscard]] UpdateInfo ReadUpdateInfo(const IniFile& descriptor);

// The first key whose value the program must not use, as "[section] key"; empty when all
// are usable. The server folder is an absolute path ("/" first) without "@", "\" or
// control characters, so the addresses built from it stay on the vendor's server; the
// file names are bare names ending in ".zip" (zip) and ".exe" (package), letter case
// ignored, so a download writes only such a file in the working folder. Empty names name
// no file; a folder is needed as soon as a name is given. The versions are printable text
// (isPrintableText): they are shown on terminals and recorded.
[[nodiscard]] std::string RefusedDescriptorKey(const UpdateInfo& info);

// The caption followed directly by the versions and their labels.
[[nodiscard]] std::string CaptionWithVersions(std::string_view caption, const UpdateInfo& info);
// "更新完成！病毒库版本：" with the versions: the status bar after an installation.
[[nodiscard]] std::string CompletionText(const UpdateInfo& info);

// The folder of the running executable, ending in the path separator.
[[nodiscard]] std::string ExecutableFolder();

} // namespace vakdune::app
