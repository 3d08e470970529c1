#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune {

// A command line as a settings value gives it, split into a program and its arguments
// without a shell: blanks (spaces and tabs) separate words, and a part between double
// quotes belongs to its word with its blanks (`"/opt/my tools/reload" --now` is two
// words; `""` is an empty one). Nothing else is special: no variables, no escapes, no
// redirections. Nothing when a double quote is not closed.
[[nodiscard]] std::optional<std::vector<std::string>> splitCommandWords(std::string_view line);

} // namespace vakdune
