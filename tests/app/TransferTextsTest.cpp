/*
 * Tests the helpers that turn a transfer's byte count, total and rate in KB/s into the
 * status-panel text, the progress label and a seconds-left estimate. The expected strings show
 * sizes as whole KB truncated, rates with two decimals, and time left as blank-padded hours,
 * minutes and seconds.
 */
#include "app/download/TransferTexts.h"

#include <gtest/gtest.h>

using namespace vakdune::app;

namespace {

TEST(TransferTexts, WorkedExample) {
  // 3,276,800 of 10,485,760 bytes after 10 s: 320 KB/s and 22 s left.
  const double rate = 3276800.0 / 1024 / 10;
  // The bytes left are 10485760 - 3276800 = 7208960, which is 7040 KB; at 320 KB/s that is 22 s.
  // The label gives 3200K of 10240K, and 0.3125 is truncated to 31 percent.
  EXPECT_EQ(StatusPanelText(rate, 10485760, 3276800),
            "下载速度为：320.00 KB/s; 剩余时间：  0: 0:22");
  EXPECT_EQ(ProgressLabelText(3276800, 10485760), "下载进度:3200K字节,总共:10240K字节,约31%");
}

TEST(TransferTexts, TimeLeftIsBlankPaddedAndHoursUnlimited) {
  // Minutes and seconds are padded to two characters with a blank; hours have no upper limit, so
  // 360000 s shows as 100 hours.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "剩余时间：  0: 0: 0"},       {22, "剩余时间：  0: 0:22"},
      {3725, "剩余时间：  1: 2: 5"},    {100000, "剩余时间： 27:46:40"},
      {360000, "剩余时间： 100: 0: 0"},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(TimeLeftText(seconds), text) << seconds;
  }
}

// SecondsLeft gives nullopt without a rate or a positive total, and 0 once count reaches or passes
// total; 10240 bytes at 3 KB/s is 3.33 s, truncated to 3. The last case's quotient lies far beyond
// the int64 range, and a fixed value is expected in place of an overflow.
TEST(TransferTexts, SecondsLeft) {
  struct Case {
    int64_t total;
    int64_t count;
    double rate;
    std::optional<int64_t> seconds;
  } cases[] = {
      {10485760, 3276800, 320.0, 22}, {10240, 0, 3.0, 3}, // 3.33 s truncated
      {1000, 0, 0.0, std::nullopt},                       // no rate yet
      {0, 500, 10.0, std::nullopt},                       // no total
      {-1, 500, 10.0, std::nullopt},                      // the server gave no size
      {1000, 5000, 10.0, 0},                              // more than announced
      {1000, 1000, 10.0, 0},          {INT64_MAX, 0, 1e-300, 9000000000000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SecondsLeft(c.total, c.count, c.rate), c.seconds) << c.total << " " << c.count;
  }
}

// The time-left part is dropped when the rate or the total is 0, but kept as 0: 0: 0 once the
// count passes the total; the rate is shown with two decimals.
TEST(TransferTexts, StatusPanelWithoutRateOrTotal) {
  EXPECT_EQ(StatusPanelText(0.0, 1000, 0), "下载速度为：0.00 KB/s; ");
  EXPECT_EQ(StatusPanelText(12.345, 0, 100), "下载速度为：12.35 KB/s; ");
  EXPECT_EQ(StatusPanelText(12.0, 1024, 4096), "下载速度为：12.00 KB/s; 剩余时间：  0: 0: 0");
  EXPECT_EQ(RateText(1e9), "1000000000.00 KB/s");
}

// Sizes are whole KB, truncated: 40000000 / 1024 = 39062. The percentage stays within 0 to 100 for
// counts below 0 or above the total. A total of 0 or less drops the total part. INT64_MAX / 1024
// truncates to 9007199254740991.
TEST(TransferTexts, Label) {
  const struct {
    int64_t position;
    int64_t total;
    const char* text;
  } cases[] = {
      {30000000, 40000000, "下载进度:29296K字节,总共:39062K字节,约75%"},
      {0, 100, "下载进度:0K字节,总共:0K字节,约0%"},
      {5000, 4000, "下载进度:3K字节,总共:3K字节,约100%"}, // the bar holds the total
      {-5, 4000, "下载进度:0K字节,总共:3K字节,约0%"},
      {3276800, 0, "下载进度:3200K字节"},
      {3276800, -1, "下载进度:3200K字节"},
      {INT64_MAX, INT64_MAX, "下载进度:9007199254740991K字节,总共:9007199254740991K字节,约100%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressLabelText(c.position, c.total), c.text) << c.position << "/" << c.total;
  }
}

} // namespace
