#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace vakdune {

// The number a text spells in decimal when that is all the text holds: digits (after a
// minus sign for a signed type), nothing before or after them, and a value the type can
// hold. Every number the program reads from a file, a setting or an address goes through
// here; a narrower range is the caller's to check.
template <std::integral Number>
[[nodiscard]] std::optional<Number> wholeNumber(std::string_view text) {
  Number number{};
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return number;
}

} // namespace vakdune
