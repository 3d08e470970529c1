/*
 * Renames a bad download to its ".bad" name and drops its resume record. Both entry points open
 * the file's parent folder ("." for a bare name) and rename inside it by file name.
 * moveDamagedAside raises on failure, while setAsideDamaged reports through the view's status
 * lines and returns false.
 */
#include "app/download/DamagedDownload.h"

#include "app/AppTexts.h"
#include "app/download/ResumeRecord.h"
#include "platform/Exception.h"
#include "platform/Folder.h"

#include <cerrno>
#include <filesystem>

namespace vakdune::app {

namespace {

std::string folderOf(const std::string& path) {
  const std::filesystem::path file(path);
  return file.has_parent_path() ? file.parent_path().string() : ".";
}

std::string moveAside(const fs::Folder& folder, const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  // A link planted at the new name is replaced, never followed.
  folder.move(name, folder, name + std::string(texts::kDamagedSuffix));
  // The record is removed only after the move returned; a move that throws leaves it in place.
  RemoveResumeRecord(path);
  return DamagedDownloadPath(path);
}

} // namespace

std::string DamagedDownloadPath(const std::string& path) {
  return path + std::string(texts::kDamagedSuffix);
}

std::string moveDamagedAside(const std::string& path) {
  const std::optional<fs::Folder> folder = fs::Folder::open(folderOf(path));
  if (!folder) {
    throw Exception("Cannot open \"" + folderOf(path) + "\". " + systemErrorText(errno));
  }
  return moveAside(*folder, path);
}

bool setAsideDamaged(const std::string& path, DownloadView& view) {
  const std::optional<fs::Folder> folder = fs::Folder::open(folderOf(path));
  // A folder that cannot be opened returns false with no status line, unlike a failed rename.
  if (!folder) {
    return false; // nothing stands there to set aside
  }
  try {
    (void)moveAside(*folder, path);
  } catch (const std::exception& error) {
    view.appendStatusLine(error.what());
    return false;
  }
  view.appendStatusLine(std::string(texts::kSetAsidePrefix) + DamagedDownloadPath(path) +
                        std::string(texts::kSetAsideSuffix));
  return true;
}

} // namespace vakdune::app
