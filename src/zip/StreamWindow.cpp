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
  const auto wanted = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), streamSize_ - start));
  stream_.seek(start);
  length_ = stream_.read(std::span(buffer_).first(wanted));
  return true;
}

} // namespace vakdune::zip
