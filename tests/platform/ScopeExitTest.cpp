#include "platform/ScopeExit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using vakdune::ScopeExit;

namespace {

TEST(ScopeExit, CleansUpOnceOnEveryPathUnlessDismissed) {
  const struct {
    const char* path;
    bool raise;
    bool dismiss;
    int cleanUps;
  } cases[] = {
      {"return", false, false, 1},
      {"exception", true, false, 1},
      {"dismissed, return", false, true, 0},
      {"dismissed, exception", true, true, 0},
  };
  for (const auto& c : cases) {
    int cleanUps = 0;
    try {
      ScopeExit guard([&cleanUps] { ++cleanUps; });
      if (c.dismiss) {
        guard.dismiss();
      }
      if (c.raise) {
        throw std::runtime_error("failed");
      }
    } catch (const std::runtime_error&) {
      EXPECT_TRUE(c.raise) << c.path;
    }
    EXPECT_EQ(cleanUps, c.cleanUps) << c.path;
  }
}

// A clean-up that fails leaves the scope with its error on a normal exit; while another
// error is already leaving, that first error is the one the caller sees.
TEST(ScopeExit, TheFirstErrorWins) {
  const auto failingCleanUp = [] { throw std::runtime_error("clean-up"); };
  for (const bool bodyRaises : {false, true}) {
    std::string seen;
    try {
      const ScopeExit guard(failingCleanUp);
      if (bodyRaises) {
        throw std::runtime_error("body");
      }
    } catch (const std::runtime_error& error) {
      seen = error.what();
    }
    EXPECT_EQ(seen, bodyRaises ? "body" : "clean-up");
  }
}

} // namespace
