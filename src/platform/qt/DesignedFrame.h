#pragma once

#include <QSize>

namespace vakdune {

// The windows were designed by their outer frame: 4-pixel borders on every side and a
// 19-pixel caption. Qt places and sizes a window by its client area.
inline constexpr int kDesignedBorder = 4;
inline constexpr int kDesignedCaption = 19;

[[nodiscard]] constexpr QSize clientSizeOf(QSize outerFrame) {
  return {outerFrame.width() - 2 * kDesignedBorder,
          outerFrame.height() - 2 * kDesignedBorder - kDesignedCaption};
}

} // namespace vakdune
