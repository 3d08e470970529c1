#pragma once

#include <string_view>

namespace vakdune {

// The text without the blanks at its ends; each format names which characters it counts
// as blanks (an HTTP header " \t", an INI file " \t\r").
[[nodiscard]] constexpr std::string_view trimmed(std::string_view text, std::string_view blanks) {
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text without the blanks at its end, for fields whose start is fixed by the format.
[[nodiscard]] constexpr std::string_view trimmedEnd(std::string_view text,
                                                    std::string_view blanks) {
  return text.substr(0, text.find_last_not_of(blanks) + 1);
}

} // namespace vakdune
