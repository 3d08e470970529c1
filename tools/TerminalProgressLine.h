#pragma once

#include <string_view>

namespace vakdune::tools {

// The one progress line of the front ends, on standard error: a bar of 30 cells and a
// text after it, redrawn in place until it is ended.
class TerminalProgressLine {
public:
  // Draws the bar filled to `percent` (0 to 100) and `text` after it, over the line drawn
  // before.
  void draw(double percent, std::string_view text);
  // Ends a line that is showing, so that the next text starts on a line of its own.
  void end();

private:
  bool shown_ = false;
};

// Whether standard error is a terminal, where a progress line can redraw itself.
[[nodiscard]] bool standardErrorIsTerminal();

} // namespace vakdune::tools
