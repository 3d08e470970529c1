#include "TerminalDownloadView.h"

#include <cstdio>

namespace vakdune::tools {

void TerminalDownloadView::appendStatusLine(const std::string& text) {
  lastStatus_ = text;
  if (!output_.statusLines) {
    return;
  }
  clearProgressLine();
  std::fprintf(stderr, "%s\n", text.c_str());
}

void TerminalDownloadView::setStatusPanel(const std::string& text) {
  panel_ = text;
  // Without a total the bar has nothing to fill; the label and panel still tell the count.
  const double percent =
      maximum_ > 0 ? 100.0 * static_cast<double>(position_) / static_cast<double>(maximum_) : 0.0;
  drawProgress(percent, label_.empty() ? panel_ : label_ + "  " + panel_);
}

void TerminalDownloadView::drawProgress(double percent, const std::string& text) {
  if (output_.progressLine) {
    line_.draw(percent, text);
  }
}

void TerminalDownloadView::clearProgressLine() {
  line_.end();
}

} // namespace vakdune::tools
