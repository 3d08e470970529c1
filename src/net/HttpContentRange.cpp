/*
 * Parses a Content-Range value from left to right by taking pieces off the front of a view:
 * takeNumber removes a decimal run, and takeChar removes one expected character. Any step that
 * fails yields nothing.
 */
#include "net/HttpContentRange.h"

#include "platform/Trimmed.h"

#include <charconv>

namespace vakdune::net {

namespace {

// A run of decimal digits at the start of the text, taken off it.
std::optional<uint64_t> takeNumber(std::string_view& text) {
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // No digits, or a number past the uint64_t range, gives no number.
  if (error != std::errc() || end == text.data()) {
    return std::nullopt;
  }
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return number;
}

bool takeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) {
    return false;
  }
  text.remove_prefix(1);
  return true;
}

} // namespace

std::optional<ContentRange> contentRangeOf(std::string_view value) {
  std::string_view text = trimmed(value, " \t");
  constexpr std::string_view kUnit = "bytes ";
  // The unit must be exactly "bytes" followed by one blank.
  if (!text.starts_with(kUnit)) {
    return std::nullopt;
  }
  text.remove_prefix(kUnit.size());
  ContentRange range;
  const std::optional<uint64_t> first = takeNumber(text);
  if (!first || !takeChar(text, '-')) {
    return std::nullopt;
  }
  const std::optional<uint64_t> last = takeNumber(text);
  if (!last || *last < *first || !takeChar(text, '/')) {
    return std::nullopt;
  }
  range.first = *first;
  range.last = *last;
  // Only a lone "*" stands for an unknown total; "*" followed by other text fails in takeNumber.
  if (text == "*") {
    return range;
  }
  range.total = takeNumber(text);
  // The total must be the whole text and go past LAST: "bytes 0-99/100" passes, while "/99" fails.
  if (!range.total || !text.empty() || *range.total <= *last) {
    return std::nullopt;
  }
  return range;
}

} // namespace vakdune::net
