#include "zip/StreamWindow.h"

#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vakdune::zip {
namespace {

// A stream over 0, 1, 2, … that counts the reads that reach it.
class CountingStream final : public Stream {
public:
  explicit CountingStream(size_t size) : bytes_(size, '\0') {
    for (size_t i = 0; i < size; ++i) {
      bytes_[i] = static_cast<char>(i);
    }
  }
  [[nodiscard]] uint64_t size() const override { return bytes_.size(); }
  [[nodiscard]] uint64_t position() const override { return position_; }
  void seek(uint64_t position) override { position_ = position; }
  [[nodiscard]] size_t read(std::span<std::byte> data) override {
    ++reads;
    size_t n = 0;
    while (n < data.size() && position_ < bytes_.size()) {
      data[n++] = static_cast<std::byte>(bytes_[position_++]);
    }
    return n;
  }
  [[nodiscard]] size_t write(std::span<const std::byte>) override { return 0; }
  void setSize(uint64_t) override {}

  int reads = 0;

private:
  std::string bytes_;
  uint64_t position_ = 0;
};

// Small reads one after the other cost one read of the stream per window; what they get
// is the stream's bytes wherever the window happens to stand.
TEST(StreamWindowTest, SmallReadsComeFromTheWindowLargeOnesFromTheStream) {
  CountingStream stream(100);
  StreamWindow window(stream, 32);
  const struct {
    uint64_t position;
    size_t size;
    size_t got;
    int readsAfter;
  } cases[] = {
      {0, 10, 10, 1},  // loads [0, 32)
      {10, 16, 16, 1}, // inside
      {26, 10, 10, 2}, // runs past the window: loads [26, 58)
      {40, 4, 4, 2},   // inside again
      {95, 10, 5, 3},  // the stream ends first
      {100, 4, 0, 3},  // nothing there, nothing read
      {20, 17, 17, 4}, // more than half the window: straight from the stream
      {21, 8, 8, 5},   // loads [21, 53)
  };
  for (const auto& c : cases) {
    std::vector<std::byte> data(c.size);
    EXPECT_EQ(window.read(c.position, data), c.got) << c.position;
    for (size_t i = 0; i < c.got; ++i) {
      EXPECT_EQ(data[i], static_cast<std::byte>(c.position + i)) << c.position << " " << i;
    }
    EXPECT_EQ(stream.reads, c.readsAfter) << c.position;
  }
}

} // namespace
} // namespace vakdune::zip
