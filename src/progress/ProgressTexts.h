/*
 * Fixed texts for the progress window: object name, design-time window and label captions, and the
 * Cancel caption.
 */
#pragma once

#include <string_view>

namespace vakdune::progress {

inline constexpr std::string_view kProgressObjectName = "frmProgress";
inline constexpr std::string_view kProgressDesignCaption = "frmProgress";
inline constexpr std::string_view kFileLabelDesignCaption = "lbFile";
inline constexpr std::string_view kCancelCaption = "&C取消";

} // namespace vakdune::progress
