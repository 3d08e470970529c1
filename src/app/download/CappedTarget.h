#pragma once

#include "platform/Exception.h"
#include "platform/Stream.h"

#include <cstdint>

namespace vakdune::app {

// A download that would have grown past its size limit: "The transfer was stopped at its
// size limit of N bytes.".
class ESizeLimitExceeded : public Exception {
public:
  explicit ESizeLimitExceeded(uint64_t limit);
};

// A download target that holds at most `limit` bytes, counted from the file's start (a
// resumed part counts). A write that would pass the limit stores the bytes that fit and
// raises ESizeLimitExceeded, which ends the transfer; so the file never holds more.
class CappedTarget final : public Stream {
public:
  CappedTarget(Stream& inner, uint64_t limit) : inner_(inner), limit_(limit) {}

  // A limit learnt during the transfer, such as the length a server announces.
  void setLimit(uint64_t limit) noexcept { limit_ = limit; }
  [[nodiscard]] uint64_t limit() const noexcept { return limit_; }

  [[nodiscard]] uint64_t size() const override { return inner_.size(); }
  [[nodiscard]] uint64_t position() const override { return inner_.position(); }
  void seek(uint64_t position) override { inner_.seek(position); }
  [[nodiscard]] size_t read(std::span<std::byte> data) override { return inner_.read(data); }
  [[nodiscard]] size_t write(std::span<const std::byte> data) override;
  void setSize(uint64_t size) override { inner_.setSize(size); }
  void flush() override { inner_.flush(); }

private:
  Stream& inner_;
  uint64_t limit_;
};

} // namespace vakdune::app
