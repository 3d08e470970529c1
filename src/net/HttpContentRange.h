#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vakdune::net {

// What a partial answer's "Content-Range" says: the first and last byte it carries and
// the length of the whole file, when the server knows it.
struct ContentRange {
  uint64_t first = 0;
  uint64_t last = 0;
  std::optional<uint64_t> total; // none for "*"

  bool operator==(const ContentRange&) const = default;
};

// "bytes FIRST-LAST/TOTAL" or "bytes FIRST-LAST/*" (RFC 9110 §14.4), blanks around the
// value allowed; nothing for any other text, for LAST before FIRST, or for a total that
// does not reach past LAST.
[[nodiscard]] std::optional<ContentRange> contentRangeOf(std::string_view value);

} // namespace vakdune::net
