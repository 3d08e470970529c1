/*
 * Converts the time left until the fixed end into a rounded-up TimeLimit, raising EReadTimeout
 * once spent.
 */
#include "net/Deadline.h"

#include "net/NetErrors.h"

namespace vakdune::net {

TimeLimit Deadline::remaining() const {
  if (limit_ == kNoTimeLimit) {
    return kNoTimeLimit;
  }
  const auto left = std::chrono::ceil<TimeLimit>(end_ - Clock::now());
  if (left <= TimeLimit::zero()) {
    throw EReadTimeout();
  }
  return left;
}

} // namespace vakdune::net
