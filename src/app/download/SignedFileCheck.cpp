#include "app/download/SignedFileCheck.h"

#include "app/AppTexts.h"
#include "app/descriptor/SignedSection.h"
#include "app/download/DamagedDownload.h"
#include "platform/signature/Digest.h"

namespace vakdune::app {

std::string setAsideText(const std::string& file) {
  try {
    return std::string(texts::kDownloadSetAside) + moveDamagedAside(file);
  } catch (const std::exception& error) {
    // Refused all the same; the next run checks the file again.
    return "; " + std::string(error.what());
  }
}

std::optional<std::string> refusedDownload(const std::string& file, const UpdateInfo& info,
                                           Choice choice) {
  if (!info.SignatureVerified) {
    return std::nullopt;
  }
  // A verified descriptor without both values for the form was refused when it was read.
  const std::optional<ExpectedFile> expected = SignedFileOf(info, choice);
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
  return line + setAsideText(file);
}

} // namespace vakdune::app
