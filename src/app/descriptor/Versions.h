#pragma once

#include <compare>
#include <optional>
#include <string_view>

namespace vakdune::app {

// Versions compared as dotted numbers: "5234", "4.4.00", "2026.12.15.1". Each part is a
// decimal number of any length (leading zeros do not count), parts are compared from the
// left, and missing parts count as 0, so "4.4" equals "4.4.00" and is below "4.4.1".
// Nothing when either is not a dotted number (empty, other characters, empty parts).
[[nodiscard]] std::optional<std::strong_ordering> compareVersions(std::string_view a,
                                                                  std::string_view b);

// Whether a text can be shown and stored as it stands: no C0 or C1 control character and
// no DEL, so nothing in it can start an escape sequence on a terminal or break a line.
[[nodiscard]] bool isPrintableText(std::string_view utf8);

} // namespace vakdune::app
