#include "TerminalDownloadView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace vakdune::tools {

namespace {
constexpr int kBarCells = 30;
} // namespace

bool standardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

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
  if (!output_.progressLine) {
    return;
  }
  const long filled = std::clamp(std::lround(percent / 100.0 * kBarCells), 0L, long{kBarCells});
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kBarCells, '-');
  shownLine_ = "[" + bar + "] " + text;
  std::fprintf(stderr, "\r\033[K%s", shownLine_.c_str());
  std::fflush(stderr);
  progressShown_ = true;
}

void TerminalDownloadView::clearProgressLine() {
  if (progressShown_) {
    std::fputc('\n', stderr);
    std::fflush(stderr);
    progressShown_ = false;
  }
}

} // namespace vakdune::tools
