/*
 * Buffers a stretch of a stream: load refills it at a position, and read serves small requests
 * from it, reloading when the requested bytes are not all held.
 */
#include "zip/StreamWindow.h"

#include <algorithm>

namespace vakdune::zip {

StreamWindow::StreamWindow(Stream& stream, size_t capacity)
    : stream_(stream), streamSize_(stream.size()), buffer_(capacity) {}

bool StreamWindow::load(uint64_t start) {
  start_ = start;
  length_ = 0;
  if (start >= streamSize_) {
    return false;
  }
  // The request is cut at the stream's end, so the stream is never asked for bytes past it.
  const auto wanted = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), streamSize_ - start));
  stream_.seek(start);
  length_ = stream_.read(std::span(buffer_).first(wanted));
  return true;
}

size_t StreamWindow::read(uint64_t position, std::span<std::byte> data) {
  if (data.size() > buffer_.size() / 2) {
    stream_.seek(position);
    return stream_.read(data);
  }
  // Reloading at `position` also covers a read that starts inside the window but runs past its
  // end.
  if (!holds(position) || end() - position < data.size()) {
    load(position);
  }
  if (!holds(position)) {
    return 0;
  }
  const auto offset = static_cast<size_t>(position - start_);
  const size_t n = std::min(data.size(), length_ - offset);
  std::copy_n(buffer_.begin() + static_cast<ptrdiff_t>(offset), n, data.begin());
  return n;
}

} // namespace vakdune::zip
