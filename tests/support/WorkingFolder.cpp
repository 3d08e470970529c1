/*
 * Changes the process's current folder on construction and restores the saved one on destruction,
 * ignoring errors there.
 */
#include "support/WorkingFolder.h"

namespace vakdune::test {

WorkingFolder::WorkingFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

WorkingFolder::~WorkingFolder() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

} // namespace vakdune::test
