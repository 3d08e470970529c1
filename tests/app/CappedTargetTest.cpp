#include "app/download/CappedTarget.h"

#include <gtest/gtest.h>

using namespace vakdune;
using namespace vakdune::app;

namespace {

// A server that sends past the limit without announcing a size: what fits is stored, the
// write that crosses the limit stops the transfer once, and what arrives until the
// transfer has stopped is dropped without a write error.
TEST(CappedTarget, StoresUpToTheLimitAndStopsTheTransferOnce) {
  MemoryStream file;
  int stops = 0;
  CappedTarget target(file, 10, [&] { ++stops; });
  target.writeAll(asBytes("123456"));
  target.writeAll(asBytes("7890"));
  EXPECT_FALSE(target.exceeded());
  EXPECT_EQ(stops, 0);

  target.writeAll(asBytes("x"));
  target.writeAll(asBytes("more"));
  EXPECT_TRUE(target.exceeded());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(file.text(), "1234567890");
}

TEST(CappedTarget, AResumedFileCountsFromItsStart) {
  MemoryStream file(std::string_view("12345678"));
  int stops = 0;
  CappedTarget target(file, 10, [&] { ++stops; });
  target.seek(target.size());
  target.writeAll(asBytes("abc"));
  EXPECT_TRUE(target.exceeded());
  EXPECT_EQ(file.text(), "12345678");
}

} // namespace
