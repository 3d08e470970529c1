#pragma once

#include "platform/Stream.h"

#include <algorithm>

namespace vakdune::net {

// Where the body of a failed answer goes: it is read so the connection stays in step
// and the work events run, but nothing looks at it, so only its length is kept. A
// server cannot make the program hold an error page of any announced size.
class HttpDiscardTarget final : public Stream {
public:
  [[nodiscard]] uint64_t size() const override { return size_; }
  [[nodiscard]] uint64_t position() const override { return position_; }
  void seek(uint64_t position) override { position_ = position; }
  [[nodiscard]] size_t read(std::span<std::byte>) override { return 0; }
  [[nodiscard]] size_t write(std::span<const std::byte> data) override {
    position_ += data.size();
    size_ = std::max(size_, position_);
    return data.size();
  }
  void setSize(uint64_t size) override { size_ = size; }

private:
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

} // namespace vakdune::net
