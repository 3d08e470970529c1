#pragma once

#include "platform/Folder.h"

#include <optional>
#include <string>

namespace vakdune::zip {

// The folders one extraction writes into. The base folder is taken as the caller names it
// (made with its parents when missing); below it every level of an entry's folder is
// entered on its own and never through a link, so a link planted in the base folder cannot
// lead a write out of it. The last folder stays open: entries of one folder follow each
// other.
class OutputFolders {
public:
  // base: the base folder's path; relative: the entry's folder below it, levels separated
  // by '/', empty for the base itself. With `create`, missing levels are made. Nothing when
  // a level is a link or not a folder, or cannot be opened or made.
  [[nodiscard]] const fs::Folder* find(const std::string& base, const std::string& relative,
                                       bool create);

private:
  [[nodiscard]] const fs::Folder* openBase(const std::string& base, bool create);

  std::string basePath_;
  std::optional<fs::Folder> base_;
  std::string lastPath_;
  std::optional<fs::Folder> last_;
};

} // namespace vakdune::zip
