#include "net/HttpChunkSize.h"

#include <charconv>
#include <limits>

namespace vakdune::net {

namespace {

// What may follow the digits: nothing, or a blank or ";" that begins text the size
// does not depend on (extensions, or a comment some servers write).
bool isSizeLineRest(std::string_view rest) {
  return rest.empty() || rest.front() == ' ' || rest.front() == '\t' || rest.front() == ';';
}

} // namespace

std::optional<uint64_t> chunkSizeOf(std::string_view line) {
  uint64_t size = 0;
  const char* last = line.data() + line.size();
  const auto [end, error] = std::from_chars(line.data(), last, size, 16);
  const bool digitsFirst = !line.empty() && end != line.data();
  if (!digitsFirst || error != std::errc() ||
      size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
      !isSizeLineRest({end, static_cast<size_t>(last - end)})) {
    return std::nullopt;
  }
  return size;
}

} // namespace vakdune::net
