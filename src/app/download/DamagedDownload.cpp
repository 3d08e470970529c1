#include "app/download/DamagedDownload.h"

#include "app/AppTexts.h"
#include "app/download/ResumeRecord.h"
#include "platform/Folder.h"

#include <filesystem>

namespace vakdune::app {

std::string DamagedDownloadPath(const std::string& path) {
  return path + std::string(texts::kDamagedSuffix);
}

bool setAsideDamaged(const std::string& path, DownloadView& view) {
  const std::filesystem::path file(path);
  const std::string name = file.filename().string();
  const std::optional<fs::Folder> folder =
      fs::Folder::open(file.has_parent_path() ? file.parent_path().string() : ".");
  if (!folder) {
    return false; // nothing stands there to set aside
  }
  try {
    // A link planted at the new name is replaced, never followed.
    folder->move(name, *folder, name + std::string(texts::kDamagedSuffix));
  } catch (const std::exception& error) {
    view.appendStatusLine(error.what());
    return false;
  }
  RemoveResumeRecord(path);
  view.appendStatusLine(std::string(texts::kSetAsidePrefix) + DamagedDownloadPath(path) +
                        std::string(texts::kSetAsideSuffix));
  return true;
}

} // namespace vakdune::app
