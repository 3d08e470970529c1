#include "app/download/SignedFileCheck.h"

#include "app/AppTexts.h"
#include "app/descriptor/SignedSection.h"
#include "app/download/SetAside.h"
#include "platform/signature/Digest.h"

namespace vakdune::app {

std::optional<std::string> refusedDownload(const std::string& file, const UpdateInfo& info,
                                           Choice choice) {
  if (!info.SignatureVerified) {
    return std::nullopt;
  }
  const std::optional<ExpectedFile> expected = ExpectedFileOf(info, choice);
  const FileDigest actual = digestOfFile(file);
  std::string line = std::string(texts::kDownloadRefusedPrefix) + file;
  if (expected && actual.size != expected->size) {
    line += std::string(texts::kDownloadRefusedSizeOf) + std::to_string(actual.size) +
            std::string(texts::kDownloadRefusedSizeNamed) + std::to_string(expected->size);
  } else if (!expected || actual.sha256 != expected->sha256) {
    line += texts::kDownloadRefusedDigest;
  } else {
    return std::nullopt;
  }
  return line + std::string(texts::kDownloadSetAside) + setAsideDownload(file);
}

} // namespace vakdune::app
