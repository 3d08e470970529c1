#pragma once

#include <string_view>

namespace vakdune::zip {

// Whether a file mask selects an entry name (backslash separators, folders included):
// "*" matches any run of characters, backslashes too, "?" exactly one character, and
// other characters match regardless of case. The first "*.*" counts as "*", so "*.*"
// also selects names without an extension. A mask ending in "." selects only names
// without an extension; a final "." of the name is ignored. An empty mask matches nothing.
//
// The match takes at most (mask length × name length) steps, whatever the mask holds.
[[nodiscard]] bool matchesFileMask(std::u16string_view mask, std::u16string_view name);

} // namespace vakdune::zip
