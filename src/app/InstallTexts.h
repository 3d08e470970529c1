#pragma once

#include <string_view>

// The user-visible texts of the installation, each written once.
namespace vakdune::app::texts {

inline constexpr std::string_view kInstalling = "后台正在更新病毒库，请耐心等待。。。";
inline constexpr std::string_view kCompletionPrefix = "更新完成！病毒库版本：";
inline constexpr std::string_view kCannotOpenArchive = "不能打开压缩包！";
inline constexpr std::string_view kCannotCloseArchive = "不能关闭压缩包";
inline constexpr std::string_view kUpgradeSucceeded = "病毒库升级成功.请查看杀毒软件病毒库信息!";
inline constexpr std::string_view kUpdateIncomplete = "病毒库更新未完成！";

// Extraction progress window.
inline constexpr std::string_view kExtractionCaption = "解压病毒库至目录";
inline constexpr std::string_view kExtractingFilePrefix = "更新杀毒软件病毒库";

// The archive component's name, which prefixes its error texts.
inline constexpr std::string_view kArchiverName = "Archiver";

} // namespace vakdune::app::texts
