/*
 * Enforces a LowSpeedLimit. The constructor opens the first window, and received counts bytes and
 * opens a new window once the quota is met. nextWait, called through within before each wait, cuts
 * the wait at the window's end or throws when the window has already passed.
 */
#include "net/LowSpeed.h"

#include "net/NetTexts.h"

#include <algorithm>
#include <limits>

namespace vakdune::net {

namespace {

std::string tooSlowText(const LowSpeedLimit& limit) {
  std::string text =
      texts::withValue(texts::kTransferTooSlow, std::to_string(limit.bytesPerSecond));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit.time).count();
  return texts::withValue(text, std::to_string(seconds));
}

// bytesPerSecond × time without overflow: a window that asks for more than can be counted
// asks for the most.
uint64_t quotaOf(const LowSpeedLimit& limit) {
  const auto milliseconds = static_cast<uint64_t>(limit.time.count());
  // Only reached when the limit is active, so the count is above 0. Example: 1000 bytes per second
  // over a count of 5000 gives a quota of 5000; a quota that works out to 0 becomes 1.
  if (limit.bytesPerSecond > std::numeric_limits<uint64_t>::max() / milliseconds) {
    return std::numeric_limits<uint64_t>::max();
  }
  return std::max<uint64_t>(limit.bytesPerSecond * milliseconds / 1000, 1);
}

} // namespace

ETransferTooSlow::ETransferTooSlow(const LowSpeedLimit& limit) : ENetError(tooSlowText(limit)) {}

LowSpeedWatch::LowSpeedWatch(LowSpeedLimit limit, Clock clock)
    : limit_(limit), clock_(std::move(clock)) {
  if (limit_.active()) {
    quota_ = quotaOf(limit_);
    windowEnd_ = clock_() + limit_.time;
  }
}

void LowSpeedWatch::received(uint64_t count) {
  if (!limit_.active()) {
    return;
  }
  windowBytes_ += count;
  if (windowBytes_ >= quota_) {
    // Bytes beyond the quota are not carried into the new window.
    windowBytes_ = 0;
    windowEnd_ = clock_() + limit_.time;
  }
}

TimeLimit LowSpeedWatch::nextWait(TimeLimit readLimit) {
  waitEndsWindow_ = false;
  if (!limit_.active()) {
    return readLimit;
  }
  const auto left = std::chrono::ceil<TimeLimit>(windowEnd_ - clock_());
  if (left <= TimeLimit::zero()) {
    throw ETransferTooSlow(limit_);
  }
  if (readLimit != kNoTimeLimit && readLimit < left) {
    return readLimit;
  }
  waitEndsWindow_ = true;
  return left;
}

} // namespace vakdune::net
