#pragma once

#include "net/Connection.h"

#include <chrono>

namespace vakdune::net {

// One time limit for something that takes several waits, such as a reply that arrives
// in many receives. Zero means none.
class Deadline {
public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(TimeLimit limit) : limit_(limit), end_(Clock::now() + limit) {}

  // The time left for the next wait (kNoTimeLimit when there is no limit); raises
  // EReadTimeout once the limit has passed.
  [[nodiscard]] TimeLimit remaining() const;

private:
  TimeLimit limit_;
  Clock::time_point end_;
};

} // namespace vakdune::net
