#include "app/download/CappedTarget.h"

#include "support/ErrorOf.h"

#include <gtest/gtest.h>

using namespace vakdune;
using namespace vakdune::app;

namespace {

constexpr const char* kStopped = "The transfer was stopped at its size limit of 10 bytes.";

// A server that sends past the limit: what fits is stored, and the write that crosses the
// limit ends the transfer with an error that names it.
TEST(CappedTarget, StoresUpToTheLimitAndEndsTheTransferThere) {
  MemoryStream file;
  CappedTarget target(file, 10);
  target.writeAll(asBytes("123456"));
  target.writeAll(asBytes("789"));
  EXPECT_EQ(test::errorOf<ESizeLimitExceeded>([&] { target.writeAll(asBytes("0xyz")); }), kStopped);
  EXPECT_EQ(file.text(), "1234567890");
  EXPECT_EQ(test::errorOf<ESizeLimitExceeded>([&] { target.writeAll(asBytes("x")); }), kStopped);
  EXPECT_EQ(file.text(), "1234567890");
}

// The limit is the file's, so a resumed part counts; a limit learnt later (the length a
// server announces) replaces the first.
TEST(CappedTarget, AResumedFileCountsFromItsStartAndTheLimitMayChange) {
  MemoryStream file(std::string_view("12345678"));
  CappedTarget target(file, 100);
  target.setLimit(10);
  target.seek(target.size());
  EXPECT_EQ(test::errorOf<ESizeLimitExceeded>([&] { target.writeAll(asBytes("abc")); }), kStopped);
  EXPECT_EQ(file.text(), "12345678ab");
}

} // namespace
