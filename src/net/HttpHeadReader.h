#pragma once

#include "net/HttpLineReader.h"
#include "net/HttpResponse.h"

#include <span>

namespace vakdune::net {

// Reads an answer's head from bytes handed to it in pieces: the status line, the header
// lines and the empty line that ends them. Interim answers with status 100 are passed
// over, so the head it completes is the final one. It takes no byte beyond the head, so
// the caller keeps what follows as the start of the body.
class HttpHeadReader {
public:
  enum class State { StatusLine, Headers, Complete, LineTooLong };

  // Takes bytes up to the end of the head; returns how many it took.
  size_t feed(std::span<const std::byte> bytes);
  [[nodiscard]] State state() const noexcept { return state_; }
  [[nodiscard]] bool complete() const noexcept { return state_ == State::Complete; }
  // Nothing of a head has arrived yet (a close now is a close before the status line).
  [[nodiscard]] bool nothingRead() const noexcept;
  [[nodiscard]] const THttpResponse& response() const noexcept { return response_; }
  void reset();

private:
  void takeLine(std::string line);
  void takeHeaderLine(const std::string& line);
  void finishHead();

  HttpLineReader lines_;
  THttpResponse response_;
  State state_ = State::StatusLine;
};

} // namespace vakdune::net
