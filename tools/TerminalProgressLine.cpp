#include "TerminalProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace vakdune::tools {

namespace {
constexpr int kBarCells = 30;
} // namespace

bool standardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

void TerminalProgressLine::draw(double percent, std::string_view text) {
  const long filled = std::clamp(std::lround(percent / 100.0 * kBarCells), 0L, long{kBarCells});
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kBarCells, '-');
  // Back to the line's start and clear it: a shorter text leaves nothing of a longer one.
  std::fprintf(stderr, "\r\033[K[%s] %.*s", bar.c_str(), static_cast<int>(text.size()),
               text.data());
  std::fflush(stderr);
  shown_ = true;
}

void TerminalProgressLine::end() {
  if (shown_) {
    std::fputc('\n', stderr);
    std::fflush(stderr);
    shown_ = false;
  }
}

} // namespace vakdune::tools
