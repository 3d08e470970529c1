/*
 * Builds the progress display's strings from plain numbers and keeps no state: the rate with two
 * decimals, the seconds left at the average rate and their clock form, the status panel that joins
 * those three, and the label with sizes in K and a percentage. StatusPanelText calls RateText,
 * SecondsLeft and TimeLeftText in that order; ProgressLabelText alone uses percentOf, and only
 * once the total is known to be positive.
 */
#include "app/download/TransferTexts.h"

#include "app/AppTexts.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vakdune::app {

namespace {

constexpr int64_t kKilo = 1024;

// position * 100 / total without overflow for every position from 0 to total.
int64_t percentOf(int64_t position, int64_t total) {
  // position never exceeds total here, so position * 100 fits whenever total does; for example,
  // 512 of 2048 gives 51200 / 2048 = 25.
  if (total <= INT64_MAX / 100) {
    return position * 100 / total;
  }
  // Above INT64_MAX / 100 the total is divided first; total / 100 is then far from zero, and only
  // the fraction of a percent is lost.
  return position / (total / 100);
}

} // namespace

std::string RateText(double kilobytesPerSecond) {
  char digits[64];
  const int n = std::snprintf(digits, sizeof digits, "%.2f", kilobytesPerSecond);
  // snprintf returns the length it wanted, not what fit, so the count is capped at the buffer; a
  // negative return gives an empty number.
  std::string text(digits, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof digits - 1) : 0);
  text += texts::kRateUnit;
  return text;
}

std::optional<int64_t> SecondsLeft(int64_t total, int64_t count, double kilobytesPerSecond) {
  if (kilobytesPerSecond <= 0 || total <= 0) {
    return std::nullopt;
  }
  if (count >= total) {
    return 0;
  }
  // For example, 2 MiB total, 1 MiB received at 256 KB/s: 1048576 / 1024 / 256 = 4 seconds.
  const double seconds = static_cast<double>(total - count) / kKilo / kilobytesPerSecond;
  // A rate of a few bytes a day still gives a number the clock texts can hold.
  return static_cast<int64_t>(std::min(std::trunc(seconds), 9.0e15));
}

std::string TimeLeftText(int64_t seconds) {
  char clock[80];
  // For example, 3725 seconds gives hours 1, minutes 62 % 60 = 2 and seconds 5, each padded to two
  // places.
  const int n = std::snprintf(clock, sizeof clock, "%2" PRId64 ":%2" PRId64 ":%2" PRId64,
                              seconds / 3600, (seconds / 60) % 60, seconds % 60);
  std::string text(texts::kTimeLeftPrefix);
  text.append(clock, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof clock - 1) : 0);
  return text;
}

std::string StatusPanelText(double kilobytesPerSecond, int64_t total, int64_t count) {
  std::string text(texts::kRatePrefix);
  text += RateText(kilobytesPerSecond);
  text += texts::kRateSeparator;
  // With no estimate the panel ends at the separator.
  if (const auto seconds = SecondsLeft(total, count, kilobytesPerSecond)) {
    text += TimeLeftText(*seconds);
  }
  return text;
}

std::string ProgressLabelText(int64_t position, int64_t total) {
  std::string text(texts::kLabelPrefix);
  if (total <= 0) {
    text += std::to_string(std::max<int64_t>(position, 0) / kKilo);
    text += texts::kLabelReceivedUnit;
    return text;
  }
  // Clamped before both the K figure and the percentage, so the two agree with the bar.
  position = std::clamp<int64_t>(position, 0, total);
  text += std::to_string(position / kKilo);
  text += texts::kLabelReceivedUnit;
  text += texts::kLabelTotalPrefix;
  text += std::to_string(total / kKilo);
  text += texts::kLabelPercentPrefix;
  text += std::to_string(percentOf(position, total));
  text += "%";
  return text;
}

} // namespace vakdune::app
