#pragma once

#include <cstdint>
#include <string>

namespace vakdune::net {

// The size of a chunk from its size line: the text before the first blank, read as a
// hexadecimal number. A text that is not one (or does not fit 64 bits) counts as 0,
// which ends the body.
[[nodiscard]] uint64_t chunkSizeOf(const std::string& line);

} // namespace vakdune::net
