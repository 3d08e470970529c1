#include "net/HttpContentRange.h"

#include "net/HttpResponse.h"

#include <gtest/gtest.h>

using namespace vakdune::net;

namespace {

TEST(HttpContentRangeTest, RangesOfPartialAnswers) {
  const struct {
    const char* value;
    std::optional<ContentRange> range;
  } cases[] = {
      {"bytes 999-4999/5000", ContentRange{999, 4999, 5000}},
      {"  bytes 0-0/1 ", ContentRange{0, 0, 1}},
      {"bytes 4294967296-5368709119/5368709120", ContentRange{4294967296, 5368709119, 5368709120}},
      {"bytes 10-19/*", ContentRange{10, 19, std::nullopt}},
      {"bytes 20-10/100", std::nullopt}, // last before first
      {"bytes 0-99/99", std::nullopt},   // the total does not reach the last byte
      {"bytes */5000", std::nullopt},    // the form of an unsatisfiable range
      {"bytes 0-99", std::nullopt},
      {"bytes=0-99/100", std::nullopt},
      {"items 0-99/100", std::nullopt},
      {"bytes 0-99/100x", std::nullopt},
      {"bytes -5-99/100", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contentRangeOf(c.value), c.range) << c.value;
  }
}

TEST(HttpContentRangeTest, TheFileLengthOfAnAnswer) {
  THttpResponse whole;
  whole.ResponseCode = 200;
  whole.ContentLength = 5000;
  EXPECT_EQ(whole.fileLength(), 5000);

  THttpResponse partial;
  partial.ResponseCode = 206;
  partial.ContentLength = 4001;
  partial.Headers = {{"Content-Range", "bytes 999-4999/5000"}};
  EXPECT_EQ(partial.fileLength(), 5000);
  partial.Headers = {{"Content-Range", "bytes 999-4999/*"}};
  EXPECT_EQ(partial.fileLength(), -1);
  partial.Headers = {};
  EXPECT_EQ(partial.fileLength(), -1);
}

} // namespace
