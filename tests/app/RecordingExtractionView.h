#pragma once

#include "app/install/ExtractionProgress.h"

#include <string>
#include <vector>

// An extraction progress window that keeps what it was shown, and whose Cancel can be
// clicked at a chosen event.
class RecordingExtractionView final : public vakdune::app::ExtractionProgressView {
public:
  void showWindow(const std::string& caption) override {
    visible = true;
    this->caption = caption;
    ++shownCount;
  }
  void hideWindow() override { visible = false; }
  void setOverallProgress(int percent) override { overall = percent; }
  void setFileProgress(int percent) override { file = percent; }
  void setFileLabel(const std::string& text) override { labels.push_back(text); }
  [[nodiscard]] bool progressCancelled() const override { return cancelled; }
  void clearProgressCancelled() override { cancelled = false; }
  void processPendingEvents() override {
    if (cancelAtEvent > 0 && --cancelAtEvent == 0) {
      cancelled = true;
    }
  }

  bool visible = false;
  int shownCount = 0;
  std::string caption;
  int overall = -1;
  int file = -1;
  std::vector<std::string> labels;
  bool cancelled = false;
  int cancelAtEvent = 0; // >0: a click on Cancel arrives during that event
};
