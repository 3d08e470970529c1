// Arbitrary bytes as the settings file: the reader must give settings and problems
// without crashing, and what it accepts must hold what the program relies on: a server
// to ask, trusted publishers without surrounding blanks, and signed updates only where a
// signer is named, each by a fingerprint in the program's form.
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
  const vakdune::Settings& settings = loaded.settings;
  if (loaded.problems.empty() && settings.signedUpdates == vakdune::SignedUpdates::Required &&
      settings.updateSigners.empty()) {
    std::abort();
  }
  for (const std::string& signer : settings.updateSigners) {
    if (signer.size() != 64 || signer.find_first_not_of("0123456789abcdef") != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
