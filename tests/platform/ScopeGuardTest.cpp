/*
 * Checks that ScopeGuard runs its clean-up exactly once when its scope ends by return or by
 * exception, and not at all after dismiss(). Each case counts the calls through a captured
 * reference.
 */
#include "platform/ScopeGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>

using vakdune::ScopeGuard;

namespace {

TEST(ScopeGuard, CleansUpOnceOnEveryPathUnlessDismissed) {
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
      ScopeGuard guard([&cleanUps] { ++cleanUps; });
      if (c.dismiss) {
        guard.dismiss();
      }
      if (c.raise) {
        throw std::runtime_error("failed");
      }
    } catch (const std::runtime_error&) {
      EXPECT_TRUE(c.raise) << c.path;
    }
    // Checked after the try block, once the guard has been destroyed.
    EXPECT_EQ(cleanUps, c.cleanUps) << c.path;
  }
}

} // namespace
