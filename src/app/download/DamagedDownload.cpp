#include "app/download/DamagedDownload.h"

#include "app/AppTexts.h"
#include "app/download/ResumeRecord.h"
#include "platform/DurableFiles.h"

namespace vakdune::app {

std::string DamagedDownloadPath(const std::string& path) {
  return path + std::string(texts::kDamagedSuffix);
}

bool setAsideDamaged(const std::string& path, DownloadView& view) {
  const std::string aside = DamagedDownloadPath(path);
  try {
    durable::renamePath(path, aside);
  } catch (const std::exception& error) {
    view.appendStatusLine(error.what());
    return false;
  }
  RemoveResumeRecord(path);
  view.appendStatusLine(std::string(texts::kSetAsidePrefix) + aside +
                        std::string(texts::kSetAsideSuffix));
  return true;
}

} // namespace vakdune::app
