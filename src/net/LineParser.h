#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace vakdune::net {

// Where a push parser stands after the bytes fed so far. Parsers report their state and
// never raise; the readers that feed them from a connection turn a failed state into
// the error of their protocol.
enum class ParseState : uint8_t {
  Incomplete,  // more bytes are needed
  Complete,    // the parser has what it was after and takes no further byte
  LineTooLong, // a line grew past the parser's limit
  TooLarge,    // the message made of lines grew past its parser's limit
};

// Collects one protocol line from bytes fed in pieces of any size: FTP reply lines and
// HTTP status, header and chunk-size lines alike, each protocol with its own limit. A
// line ends with LF; a CR before it belongs to the line end. A line longer than the
// limit is refused as soon as that is certain, so a peer cannot make it grow unbounded.
class LineParser {
public:
  explicit LineParser(size_t maxLength) : maxLength_(maxLength) {}

  // Takes bytes up to and including the LF that ends the line; returns how many it took.
  size_t feed(std::span<const std::byte> bytes);
  [[nodiscard]] ParseState state() const noexcept { return state_; }
  // The complete line without its line end; the parser then starts a new line.
  [[nodiscard]] std::string take();
  // What has been collected so far, for a line that the peer ends by closing.
  [[nodiscard]] const std::string& partial() const noexcept { return line_; }
  void reset();

  // For parsers made of lines: feeds the bytes line by line while `state` stays
  // Incomplete, handing each complete line to `takeLine`; a line over the limit sets
  // `state` to LineTooLong. Returns how many bytes it took.
  template <typename TakeLine>
  size_t feedLines(std::span<const std::byte> bytes, ParseState& state, TakeLine takeLine) {
    size_t taken = 0;
    while (taken < bytes.size() && state == ParseState::Incomplete) {
      taken += feed(bytes.subspan(taken));
      if (state_ == ParseState::LineTooLong) {
        state = ParseState::LineTooLong;
      } else if (state_ == ParseState::Complete) {
        takeLine(take());
      }
    }
    return taken;
  }

  // As feedLines, for a message whose lines together, line ends included, may take at
  // most `maxSize` bytes: `size` counts what the message has taken so far. It is given at
  // most one byte past the bound, so a peer that streams lines cannot make it grow
  // further; past the bound `state` becomes TooLarge.
  template <typename TakeLine>
  size_t feedBoundedLines(std::span<const std::byte> bytes, ParseState& state, size_t& size,
                          size_t maxSize, TakeLine takeLine) {
    const size_t room = maxSize - std::min(size, maxSize);
    const size_t taken =
        feedLines(bytes.first(std::min(bytes.size(), room + 1)), state, std::move(takeLine));
    size += taken;
    if (size > maxSize) {
      state = ParseState::TooLarge;
    }
    return taken;
  }

private:
  size_t maxLength_;
  std::string line_;
  ParseState state_ = ParseState::Incomplete;
};

} // namespace vakdune::net
