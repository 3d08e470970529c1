#pragma once

#include <algorithm>
#include <cmath>

namespace vakdune {

// A progress percentage as a gauge of 0 to 100 shows it: the nearest whole number, a value
// halfway between two going to the even one (33.3 → 33, 99.6 → 100, 50.5 → 50), as the
// archive's progress has always been rounded. Anything beyond the ends (or not a number)
// lands on an end first, so the conversion to int cannot overflow.
[[nodiscard]] inline int gaugePercent(double percent) {
  constexpr double kEmpty = 0.0;
  constexpr double kFull = 100.0;
  if (std::isnan(percent)) {
    return 0;
  }
  // The default rounding mode rounds halfway values to the even neighbour.
  return static_cast<int>(std::nearbyint(std::clamp(percent, kEmpty, kFull)));
}

} // namespace vakdune
