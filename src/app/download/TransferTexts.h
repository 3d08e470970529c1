#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The texts of the progress display, as pure functions of the transfer's numbers.
namespace vakdune::app {

// "320.00 KB/s": two decimals, rounded.
[[nodiscard]] std::string RateText(double kilobytesPerSecond);

// Whole seconds still needed at the average rate, truncated; none while the rate or the
// total is unknown (0 or less). A count beyond the total (a server that sends more than
// it announced) needs 0 seconds.
[[nodiscard]] std::optional<int64_t> SecondsLeft(int64_t total, int64_t count,
                                                 double kilobytesPerSecond);

// "剩余时间： " and hours, minutes, seconds each at least two wide, blank-padded;
// the hours are not limited to two digits.
[[nodiscard]] std::string TimeLeftText(int64_t seconds);

// The status panel: "下载速度为：" + rate + "; " + time left (empty when unknown).
[[nodiscard]] std::string StatusPanelText(double kilobytesPerSecond, int64_t total, int64_t count);

// The label: received and total size in K (1024 bytes, truncated) and the percentage.
// Without a total (0 or less) only the received size is shown; a position beyond the
// total counts as the total, as the bar holds it.
[[nodiscard]] std::string ProgressLabelText(int64_t position, int64_t total);

} // namespace vakdune::app
