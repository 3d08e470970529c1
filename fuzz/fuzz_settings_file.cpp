// Arbitrary bytes as the settings file: the reader must give settings and problems
// without crashing, and what it accepts must hold what the program relies on: a server
// to ask, and trusted publishers without surrounding blanks.
#include "platform/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vakdune::LoadedSettings loaded = vakdune::parseSettingsText(text);
  for (const std::string& problem : loaded.problems) {
    if (problem.empty()) {
      std::abort();
    }
  }
  if (loaded.problems.empty() && loaded.settings.updateServerHost.empty()) {
    std::abort();
  }
  if (loaded.settings.connectTimeoutSeconds < 0 || loaded.settings.readTimeoutSeconds < 0 ||
      loaded.settings.dataConnectTimeoutSeconds < 0) {
    std::abort();
  }
  constexpr std::string_view kBlanks = " \t\r";
  for (const std::string& publisher : loaded.settings.trustedPublishers) {
    if (publisher.empty() || kBlanks.find(publisher.front()) != std::string_view::npos ||
        kBlanks.find(publisher.back()) != std::string_view::npos) {
      std::abort();
    }
  }
  return 0;
}
