/*
 * Creates a folder and its parents, then makes it the current directory, or throws.
 */
#include "platform/WorkFolder.h"

#include "platform/Exception.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace vakdune {

void enterWorkFolder(const std::string& folder) {
  if (folder.empty()) {
    return;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || ::chdir(folder.c_str()) != 0) {
    // Creating reports through the error code, so errno is read only when chdir itself failed.
    const std::string reason = error ? error.message() : std::strerror(errno);
    throw Exception("Cannot use the working folder \"" + folder + "\": " + reason);
  }
}

} // namespace vakdune
