#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace vakdune::net {

// Collects one protocol line from bytes handed to it in pieces of any size. A line ends
// with LF; a CR before it belongs to the line end. Lines longer than the limit are
// refused as soon as that is certain, so a peer cannot make the line grow unbounded.
class HttpLineReader {
public:
  static constexpr size_t kMaxLineLength = 16384;

  enum class State { Collecting, Complete, TooLong };

  // Takes bytes up to and including the LF that ends the line; returns how many it took.
  size_t feed(std::span<const std::byte> bytes);
  [[nodiscard]] State state() const noexcept { return state_; }
  // The complete line without its line end; the reader then starts a new line.
  [[nodiscard]] std::string take();
  // What has been collected so far, for a line that the peer ends by closing.
  [[nodiscard]] const std::string& partial() const noexcept { return line_; }
  void reset();

private:
  std::string line_;
  State state_ = State::Collecting;
};

} // namespace vakdune::net
