#include "platform/Settings.h"

#include "platform/CodePage.h"

#include <cstdlib>

namespace vakdune {

std::optional<FtpDataMode> ftpDataModeNamed(std::string_view text) {
  const std::string name = codepage::asciiLower(text);
  if (name == "auto") {
    return FtpDataMode::Auto;
  }
  if (name == "active") {
    return FtpDataMode::Active;
  }
  if (name == "passive") {
    return FtpDataMode::Passive;
  }
  return std::nullopt;
}

std::string Settings::defaultEngineFolder() {
#ifdef _WIN32
  return R"(C:\Program Files\Common Files\Antivirus\Engine)";
#else
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/share/Vakdune/Engine";
#endif
}

} // namespace vakdune
