#pragma once

#include "app/Installer.h"

#include <string>
#include <utility>
#include <vector>

namespace vakdune::test {

// Stands in for the installation after a download: keeps the local name and whether the
// transfer completed, for tests of the downloads alone.
class RecordingInstaller final : public app::Installer {
public:
  void afterDownload(const std::string& localName, bool completed,
                     const app::UpdateInfo& /*info*/) override {
    calls.emplace_back(localName, completed);
  }

  std::vector<std::pair<std::string, bool>> calls;
};

} // namespace vakdune::test
