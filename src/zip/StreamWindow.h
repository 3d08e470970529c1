#pragma once

#include "platform/Stream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vakdune::zip {

// A stretch of a stream held in memory: up to a fixed number of bytes from a start
// position, cut at the stream's end. The readers that go forward through an archive keep
// one, so that thousands of small records or searches cost a few large reads.
class StreamWindow {
public:
  StreamWindow(Stream& stream, size_t capacity);

  // Loads the stretch that starts at `start`; false, and empty, when the stream ends there.
  bool load(uint64_t start);

  [[nodiscard]] bool holds(uint64_t position) const noexcept {
    return position >= start_ && position - start_ < length_;
  }
  [[nodiscard]] uint64_t start() const noexcept { return start_; }
  [[nodiscard]] uint64_t end() const noexcept { return start_ + length_; }
  // The bytes held; fewer than the capacity only where the stream ends.
  [[nodiscard]] std::span<const std::byte> bytes() const noexcept {
    return std::span(buffer_).first(length_);
  }
  [[nodiscard]] bool full() const noexcept { return length_ == buffer_.size(); }

  // Reads up to data.size() bytes at `position` (fewer where the stream ends). A read of at
  // most half the capacity is served from the window, which is moved to `position` when it
  // does not hold the bytes; a larger one goes to the stream.
  [[nodiscard]] size_t read(uint64_t position, std::span<std::byte> data);
  [[nodiscard]] uint64_t streamSize() const noexcept { return streamSize_; }

private:
  Stream& stream_;
  uint64_t streamSize_;
  std::vector<std::byte> buffer_;
  uint64_t start_ = 0;
  size_t length_ = 0;
};

} // namespace vakdune::zip
