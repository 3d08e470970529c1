#pragma once

#include "app/download/DownloadView.h"

#include <functional>
#include <string>
#include <vector>

// A view that keeps what a download showed, for tests without a window.
class RecordingView final : public vakdune::app::DownloadView {
public:
  void appendStatusLine(const std::string& text) override { statusLines.push_back(text); }
  void setProgressMaximum(int64_t maximum) override { progressMaximum = maximum; }
  void setProgressBusy(bool busy) override { progressBusy = busy; }
  void setProgressPosition(int64_t position) override { progressPosition = position; }
  void setProgressLabel(const std::string& text) override { label = text; }
  void setStatusPanel(const std::string& text) override {
    statusPanel = text;
    labelBesidePanel = label;
  }
  void processPendingEvents() override {
    ++eventRounds;
    if (onEvents) {
      onEvents();
    }
  }
  // Kept apart from the events between blocks: how often a wait lasts long enough for a
  // turn depends on the machine's load.
  void processEventsDuringWait() override {
    if (onWait) {
      onWait();
    }
  }
  void setDownloadEnabled(bool enabled) override { downloadEnabled.push_back(enabled); }

  std::vector<std::string> statusLines;
  int64_t progressMaximum = 100;
  bool progressBusy = false;
  int64_t progressPosition = 0;
  std::string label;
  std::string statusPanel;
  // The label as it stood when the panel came: what a view drawing both as one line shows.
  std::string labelBesidePanel;
  int eventRounds = 0;
  std::vector<bool> downloadEnabled;
  // Runs where the window would dispatch a user's clicks: between blocks, and while a
  // network wait lasts.
  std::function<void()> onEvents;
  std::function<void()> onWait;
};
