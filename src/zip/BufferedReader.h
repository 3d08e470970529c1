#pragma once

#include "platform/Stream.h"
#include "zip/StreamWindow.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vakdune::zip {

// Sequential reading of a stream through a window, so that the thousands of small
// records of a central directory cost a few large reads. A short read raises EReadError
// ("Stream read error").
class BufferedReader {
public:
  BufferedReader(Stream& stream, uint64_t start, size_t bufferSize = 65536);

  void readExact(std::span<std::byte> out);
  [[nodiscard]] std::vector<std::byte> readBytes(size_t count);
  [[nodiscard]] uint64_t position() const noexcept { return position_; }

private:
  StreamWindow window_;
  uint64_t position_;
};

} // namespace vakdune::zip
