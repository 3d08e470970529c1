#include "net/HttpChunkSize.h"

#include <charconv>

namespace vakdune::net {

uint64_t chunkSizeOf(const std::string& line) {
  const std::string text = line.substr(0, line.find(' '));
  uint64_t size = 0;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, size, 16);
  return error == std::errc() && end == last && !text.empty() ? size : 0;
}

} // namespace vakdune::net
