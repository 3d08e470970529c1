#include "platform/Settings.h"

#include <cstdlib>

namespace vakdune {

// Windows gets a fixed path; elsewhere the folder lies under $HOME, or under the current folder
// when HOME is unset.
std::string Settings::defaultEngineFolder() {
#ifdef _WIN32
  return R"(C:\Program Files\Common Files\Antivirus\Engine)";
#else
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/share/Vakdune/Engine";
#endif
}

} // namespace vakdune
