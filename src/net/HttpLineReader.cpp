/*
 * Collects bytes up to LF into line_. Complete or TooLong then holds until take or reset starts a
 * new line, and while it holds feed takes nothing.
 */
#include "net/HttpLineReader.h"

#include <algorithm>

namespace vakdune::net {

size_t HttpLineReader::feed(std::span<const std::byte> bytes) {
  if (state_ != State::Collecting) {
    return 0;
  }
  const auto lf = std::find(bytes.begin(), bytes.end(), std::byte{'\n'});
  const bool ended = lf != bytes.end();
  const auto taken = static_cast<size_t>(lf - bytes.begin());
  line_.append(reinterpret_cast<const char*>(bytes.data()), taken);

  // One byte more than the limit may still be the CR of the line end.
  const size_t contentLength =
      ended && !line_.empty() && line_.back() == '\r' ? line_.size() - 1 : line_.size();
  // Before the LF arrives, a last CR is still counted, so one more byte is allowed. A line of
  // exactly kMaxLineLength characters plus CR passes both before and after its LF.
  if (contentLength > kMaxLineLength + (ended ? 0 : 1)) {
    state_ = State::TooLong;
    return taken;
  }
  if (!ended) {
    return taken;
  }
  line_.resize(contentLength);
  state_ = State::Complete;
  return taken + 1;
}

std::string HttpLineReader::take() {
  std::string line = std::move(line_);
  reset();
  return line;
}

void HttpLineReader::reset() {
  line_.clear();
  state_ = State::Collecting;
}

} // namespace vakdune::net
