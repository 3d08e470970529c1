#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vakdune::net {

// The size of a chunk from its size line: the hexadecimal digits at its start, up to the
// end, a blank or the ";" of extensions (what follows carries nothing this client uses).
// Nothing when the digits are missing, run into other text, or give a size past
// 2^63 - 1: such a line does not delimit the body, and reading on would take body bytes
// for framing.
[[nodiscard]] std::optional<uint64_t> chunkSizeOf(std::string_view line);

} // namespace vakdune::net
