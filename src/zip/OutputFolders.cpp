/*
 * OutputFolders caches the opened base folder and the last entry folder it opened. find opens or
 * creates the base, then goes down the relative path one component at a time through
 * Folder::child. It keeps the result for the next entry with the same relative path. Opening a
 * different base drops both cached folders.
 */
#include "zip/OutputFolders.h"

#include "platform/FileSystem.h"

namespace vakdune::zip {

namespace {

// Creates every missing level of a folder path, from the top down.
bool createFoldersTopDown(const std::string& folder) {
  if (folder.empty()) {
    return false;
  }
  size_t end = 0;
  while (end < folder.size()) {
    // The search starts at end+1, so a leading '/' does not make an empty level. For example,
    // "/a/b" gives the levels "/a" and then "/a/b".
    end = folder.find('/', end + 1);
    if (end == std::string::npos) {
      end = folder.size();
    }
    const std::string level = folder.substr(0, end);
    // A level ending in '/' comes from separators in a row and names nothing new.
    if (level.empty() || level.back() == '/' || fs::directoryExists(level)) {
      continue;
    }
    if (!fs::createDirectory(level)) {
      return false;
    }
  }
  return fs::directoryExists(folder);
}

} // namespace

const fs::Folder* OutputFolders::openBase(const std::string& base, bool create) {
  // A base that is already open is reused without checking again whether it exists.
  if (base_ && basePath_ == base) {
    return &*base_;
  }
  base_.reset();
  // The cached entry folder belongs to the old base, so it is dropped with it.
  last_.reset();
  if (create && !createFoldersTopDown(base)) {
    return nullptr;
  }
  base_ = fs::Folder::open(base);
  basePath_ = base;
  return base_ ? &*base_ : nullptr;
}

const fs::Folder* OutputFolders::find(const std::string& base, const std::string& relative,
                                      bool create) {
  const fs::Folder* folder = openBase(base, create);
  if (folder == nullptr || relative.empty()) {
    return folder;
  }
  if (last_ && lastPath_ == relative) {
    return &*last_;
  }
  last_.reset();
  std::optional<fs::Folder> level;
  size_t start = 0;
  while (start < relative.size()) {
    const size_t end = std::min(relative.find('/', start), relative.size());
    const std::string component = relative.substr(start, end - start);
    start = end + 1;
    // Empty levels come from separators in a row or at the start; they name no folder.
    if (component.empty()) {
      continue;
    }
    std::optional<fs::Folder> next = (level ? *level : *folder).child(component, create);
    if (!next) {
      return nullptr;
    }
    level = std::move(next);
  }
  // A relative path made only of separators names the base itself.
  if (!level) {
    return folder;
  }
  last_ = std::move(level);
  lastPath_ = relative;
  return &*last_;
}

} // namespace vakdune::zip
