#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace vakdune::test {

// The lines of a text (a server's log), without their line ends.
[[nodiscard]] inline std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

} // namespace vakdune::test
