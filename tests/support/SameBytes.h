#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vakdune::test {

// Compares two byte strings and, when they differ, says where instead of printing them
// whole (downloads run to megabytes).
inline ::testing::AssertionResult sameBytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) {
    return ::testing::AssertionSuccess();
  }
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    ++at;
  }
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << at;
}

} // namespace vakdune::test
