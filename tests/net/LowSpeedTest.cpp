// A body is held to a least rate over windows of time: the waits for it are cut at the
// window's end, and a window that ends short of its bytes ends the body.
#include "net/LowSpeed.h"

#include "support/ErrorOf.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace vakdune;
using namespace vakdune::net;
using namespace std::chrono_literals;

namespace {

// A clock the test moves.
struct TestClock {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  LowSpeedWatch::Clock clock() {
    return [this] { return now; };
  }
};

// The limit a wait is given, or the error that took its place.
struct Waited {
  std::optional<TimeLimit> limit;
  std::string error;
  bool operator==(const Waited&) const = default;
};

Waited waitOf(LowSpeedWatch& watch, TimeLimit readLimit, bool runsOut = false) {
  Waited waited;
  waited.error = test::errorOf([&] {
    waited.limit = watch.within(readLimit, [&](TimeLimit limit) {
      if (runsOut) {
        throw EReadTimeout();
      }
      return limit;
    });
  });
  return waited;
}

constexpr const char* kTooSlow =
    "The transfer was slower than 1000 bytes per second for 5 seconds.";

TEST(LowSpeedWatch, WindowsOfTimeEachNeedTheirBytes) {
  const LowSpeedLimit limit{1000, 5s};
  struct Step {
    TimeLimit advance; // the clock moves on by this
    uint64_t received; // then these bytes arrive
    TimeLimit readLimit;
    bool runsOut; // the wait ends with its limit
    Waited waited;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"the window's end cuts a longer read limit; a shorter one stands",
       {{0s, 0, 60s, false, {5000ms, ""}},
        {1s, 0, 2s, false, {2000ms, ""}},
        {0s, 0, kNoTimeLimit, false, {4000ms, ""}}}},
      {"a wait that runs out at the window's end is too slow, at the read limit a timeout",
       {{1s, 4999, 2s, true, {std::nullopt, "Read Timeout"}},
        {1s, 0, 60s, true, {std::nullopt, kTooSlow}}}},
      {"a window that has passed short of its bytes ends the body before the next wait",
       {{4s, 4999, 60s, false, {1000ms, ""}}, {1s, 0, 60s, false, {std::nullopt, kTooSlow}}}},
      {"a window's bytes open the next window",
       {{4s, 5000, 60s, false, {5000ms, ""}},
        {4s, 0, 60s, false, {1000ms, ""}},
        {500ms, 6000, 60s, false, {5000ms, ""}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestClock time;
    LowSpeedWatch watch(limit, time.clock());
    for (const Step& step : c.steps) {
      time.now += step.advance;
      watch.received(step.received);
      EXPECT_EQ(waitOf(watch, step.readLimit, step.runsOut), step.waited);
    }
  }
}

TEST(LowSpeedWatch, AnInactiveLimitLeavesTheReadLimitAlone) {
  for (const LowSpeedLimit limit :
       {LowSpeedLimit{}, LowSpeedLimit{0, 5s}, LowSpeedLimit{1000, 0s}}) {
    TestClock time;
    LowSpeedWatch watch(limit, time.clock());
    time.now += 1h;
    EXPECT_EQ(waitOf(watch, 2s), (Waited{2000ms, ""}));
    EXPECT_EQ(waitOf(watch, 2s, true), (Waited{std::nullopt, "Read Timeout"}));
  }
  EXPECT_EQ(ETransferTooSlow({1024, 60s}).message(),
            "The transfer was slower than 1024 bytes per second for 60 seconds.");
}

} // namespace
