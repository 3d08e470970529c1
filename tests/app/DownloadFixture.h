#pragma once

#include "RecordingView.h"
#include "app/download/Downloader.h"
#include "support/TempFolder.h"
#include "support/WorkingFolder.h"
#include "testing/ScriptedDialogs.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A downloader working in a fresh folder, with a recording view and scripted dialogs.
struct DownloadFixture {
  explicit DownloadFixture(const std::string& serverHost,
                           vakdune::FtpDataMode dataMode = vakdune::Settings{}.ftpDataMode)
      : DownloadFixture(serverHost, [dataMode](vakdune::Settings& settings) {
          settings.ftpDataMode = dataMode;
        }) {}

  // `adjust` changes the settings further before the downloader is made.
  DownloadFixture(const std::string& serverHost,
                  const std::function<void(vakdune::Settings&)>& adjust) {
    vakdune::Settings settings;
    settings.updateServerHost = serverHost;
    settings.anonymousPassword = "tester@example.org";
    settings.connectTimeoutSeconds = 10;
    settings.readTimeoutSeconds = 10;
    adjust(settings);
    downloader = std::make_unique<vakdune::app::Downloader>(view, dialogs, settings);
  }

  // Downloads the chosen form as the update job does; keeps the local name and whether the
  // transfer completed, unless the user cancelled at the resume question.
  void download(vakdune::app::Choice choice, const vakdune::app::UpdateInfo& info) {
    if (const std::optional<bool> completed = downloader->downloadUpdateFile(choice, info)) {
      transfers.emplace_back(downloader->TargetFile(), *completed);
    }
  }

  [[nodiscard]] std::string read(const std::string& name) const { return work.read(name); }
  [[nodiscard]] bool exists(const std::string& name) const {
    return std::filesystem::exists(work.file(name));
  }

  vakdune::test::TempFolder work{"downloads"};
  vakdune::test::WorkingFolder inWork{work.path()};
  RecordingView view;
  vakdune::ScriptedDialogs dialogs;
  std::unique_ptr<vakdune::app::Downloader> downloader;
  std::vector<std::pair<std::string, bool>> transfers;
};
