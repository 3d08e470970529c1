/*
 * Reads forward from a start offset through a StreamWindow, copying from the held bytes and
 * reloading the window whenever the position leaves it; a load that fails throws EReadError.
 */
#include "zip/BufferedReader.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cstring>

namespace vakdune::zip {

BufferedReader::BufferedReader(Stream& stream, uint64_t start, size_t bufferSize)
    : window_(stream, bufferSize), position_(start) {}

void BufferedReader::readExact(std::span<std::byte> out) {
  size_t done = 0;
  while (done < out.size()) {
    // A load that reports success but still does not hold position_ counts as a short read, so the
    // subspan below never starts past the held bytes.
    if (!window_.holds(position_) && (!window_.load(position_) || !window_.holds(position_))) {
      throw EReadError();
    }
    const std::span<const std::byte> held =
        window_.bytes().subspan(static_cast<size_t>(position_ - window_.start()));
    const size_t n = std::min(out.size() - done, held.size());
    std::memcpy(out.data() + done, held.data(), n);
    done += n;
    position_ += n;
  }
}

std::vector<std::byte> BufferedReader::readBytes(size_t count) {
  // Never allocate more than the stream can still deliver.
  const uint64_t size = window_.streamSize();
  // The first test keeps size − position_ from wrapping. Example: size 100, position 90 and count
  // 20 are refused before any allocation.
  if (position_ > size || count > size - position_) {
    throw EReadError();
  }
  std::vector<std::byte> bytes(count);
  readExact(bytes);
  return bytes;
}

} // namespace vakdune::zip
