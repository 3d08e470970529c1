#pragma once

#include "platform/Stream.h"

#include <cstdint>
#include <functional>

namespace vakdune::app {

// A download target that stores at most `limit` bytes. The first write that would pass
// the limit calls onExceeded, which stops the transfer; that write and any that follow
// before the transfer has stopped are taken but not stored, so the transfer ends as
// stopped rather than with a write error.
class CappedTarget final : public Stream {
public:
  CappedTarget(Stream& inner, uint64_t limit, std::function<void()> onExceeded)
      : inner_(inner), limit_(limit), onExceeded_(std::move(onExceeded)) {}

  [[nodiscard]] uint64_t size() const override { return inner_.size(); }
  [[nodiscard]] uint64_t position() const override { return inner_.position(); }
  void seek(uint64_t position) override { inner_.seek(position); }
  [[nodiscard]] size_t read(std::span<std::byte> data) override { return inner_.read(data); }
  [[nodiscard]] size_t write(std::span<const std::byte> data) override;
  void setSize(uint64_t size) override { inner_.setSize(size); }
  void flush() override { inner_.flush(); }

  [[nodiscard]] bool exceeded() const noexcept { return exceeded_; }

private:
  Stream& inner_;
  uint64_t limit_;
  std::function<void()> onExceeded_;
  bool exceeded_ = false;
};

} // namespace vakdune::app
