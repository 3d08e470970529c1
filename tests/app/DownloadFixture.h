#pragma once

#include "RecordingView.h"
#include "app/Downloader.h"
#include "platform/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Makes a folder the process's working folder for a test, where downloads put their
// bare-named files, and restores the old one afterwards.
class WorkingFolder {
public:
  explicit WorkingFolder(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

private:
  std::filesystem::path previous_;
};

class RecordingInstaller final : public vakdune::app::Installer {
public:
  void afterDownload(const std::string& localName, bool completed) override {
    calls.push_back({localName, completed});
  }
  std::vector<std::pair<std::string, bool>> calls;
};

// A downloader working in a fresh folder, with a recording view, scripted dialogs and a
// recording installer.
struct DownloadFixture {
  explicit DownloadFixture(const std::string& serverHost) {
    vakdune::Settings settings;
    settings.updateServerHost = serverHost;
    settings.anonymousPassword = "tester@example.org";
    settings.connectTimeoutSeconds = 10;
    settings.readTimeoutSeconds = 10;
    downloader = std::make_unique<vakdune::app::Downloader>(view, dialogs, settings);
    downloader->setInstaller(&installer);
  }

  [[nodiscard]] std::string read(const std::string& name) const { return work.read(name); }
  [[nodiscard]] bool exists(const std::string& name) const {
    return std::filesystem::exists(work.file(name));
  }

  vakdune::test::TempFolder work{"downloads"};
  WorkingFolder inWork{work.path()};
  RecordingView view;
  vakdune::ScriptedDialogs dialogs;
  RecordingInstaller installer;
  std::unique_ptr<vakdune::app::Downloader> downloader;
};
