/*
 * Collects lines the same way as HttpLineReader, but with a limit set per instance. Bytes up to LF
 * join line_; the state then holds until take or reset, and feed takes nothing meanwhile.
 */
#include "net/LineParser.h"

#include <algorithm>

namespace vakdune::net {

size_t LineParser::feed(std::span<const std::byte> bytes) {
  if (state_ != ParseState::Incomplete) {
    return 0;
  }
  const auto lf = std::find(bytes.begin(), bytes.end(), std::byte{'\n'});
  const bool ended = lf != bytes.end();
  const auto taken = static_cast<size_t>(lf - bytes.begin());
  line_.append(reinterpret_cast<const char*>(bytes.data()), taken);

  const bool endsWithCr = !line_.empty() && line_.back() == '\r';
  // One character past the limit may only be the CR of a line end still to come.
  const size_t contentLength = endsWithCr ? line_.size() - 1 : line_.size();
  // A trailing CR is left out of the count even before the LF arrives, so a line of maxLength_
  // characters plus CR is never refused.
  if (contentLength > maxLength_) {
    state_ = ParseState::LineTooLong;
    return taken;
  }
  if (!ended) {
    return taken;
  }
  line_.resize(contentLength);
  state_ = ParseState::Complete;
  return taken + 1;
}

std::string LineParser::take() {
  std::string line = std::move(line_);
  reset();
  return line;
}

void LineParser::reset() {
  line_.clear();
  state_ = ParseState::Incomplete;
}

} // namespace vakdune::net
