#pragma once

#include "net/HttpResponse.h"
#include "net/LineParser.h"

#include <span>

namespace vakdune::net {

// The longest HTTP line: status, header and chunk-size lines alike.
inline constexpr size_t kMaxHttpLineLength = 16384;
// The longest head: status line and header lines together, line ends included; the
// trailer of a body in chunks has the same bound.
inline constexpr size_t kMaxHttpHeadSize = 262144;

// Parses an answer's head from bytes fed in pieces: the status line, the header lines
// and the empty line that ends them. Interim answers with status 100 are passed over, so
// the head it completes is the final one. It takes no byte beyond the head, so the
// caller keeps what follows as the start of the body. A head past kMaxHttpHeadSize
// stops it in the state TooLarge.
class HttpHeadParser {
public:
  // Takes bytes up to the end of the head; returns how many it took.
  size_t feed(std::span<const std::byte> bytes);
  [[nodiscard]] ParseState state() const noexcept { return state_; }
  [[nodiscard]] bool complete() const noexcept { return state_ == ParseState::Complete; }
  // Nothing of a head has arrived yet (a close now is a close before the status line).
  [[nodiscard]] bool nothingRead() const noexcept;
  [[nodiscard]] const THttpResponse& response() const noexcept { return response_; }
  void reset();

private:
  void takeLine(std::string line);
  void takeHeaderLine(const std::string& line);
  void finishHead();

  LineParser lines_{kMaxHttpLineLength};
  THttpResponse response_;
  size_t headSize_ = 0;
  bool statusLineRead_ = false;
  ParseState state_ = ParseState::Incomplete;
};

} // namespace vakdune::net
