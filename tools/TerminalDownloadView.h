#pragma once

#include "TerminalProgressLine.h"
#include "app/download/DownloadView.h"

#include <cstdint>
#include <string>

namespace vakdune::tools {

// What a download shows, on standard error: the status lines, and the progress line — its
// bar, the window's label (received, total, percentage) and its status panel (rate and
// time left). The progress line is drawn only when asked for
// (a terminal, not quiet); status lines go out unless quiet.
class TerminalDownloadView : public app::DownloadView {
public:
  struct Output {
    bool statusLines = true;
    bool progressLine = false;
  };
  explicit TerminalDownloadView(Output output) : output_(output) {}

  void appendStatusLine(const std::string& text) override;
  void setProgressMaximum(int64_t maximum) override { maximum_ = maximum; }
  void setProgressBusy(bool) override {}
  void setProgressPosition(int64_t position) override { position_ = position; }
  void setProgressLabel(const std::string& text) override { label_ = text; }
  // The panel comes with every refresh, after the label's text has been built.
  void setStatusPanel(const std::string& text) override;
  void processPendingEvents() override {}
  void setDownloadEnabled(bool) override {}

  // Ends a progress line that is showing, so the next text starts on a line of its own.
  void clearProgressLine();
  // Draws a progress line of a bar at `percent` and a text after it.
  void drawProgress(double percent, const std::string& text);

  [[nodiscard]] const std::string& statusPanel() const noexcept { return panel_; }
  [[nodiscard]] const std::string& lastStatusLine() const noexcept { return lastStatus_; }

private:
  Output output_;
  TerminalProgressLine line_;
  int64_t maximum_ = 0;
  int64_t position_ = 0;
  std::string label_;
  std::string panel_;
  std::string lastStatus_;
};

} // namespace vakdune::tools
