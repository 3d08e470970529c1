#pragma once

#include "app/AppTexts.h"

#include <string_view>

namespace vakdune::app {

// The program's name: application title (caption of the plain boxes) and the main
// window's caption before the versions are added.
inline constexpr std::string_view kApplicationTitle = "Vakdune";

inline constexpr std::string_view kChooseFilePrompt = "下载文件(zip或者exe文件)";
inline constexpr std::string_view kZipChoice = texts::kZipChoice;
inline constexpr std::string_view kPackageChoice = "exe文件";
inline constexpr std::string_view kProgressDesignText = "下载进度";
inline constexpr std::string_view kDownloadCaption = "下载(&D)";
inline constexpr std::string_view kAbortCaption = "中断(&A)";
inline constexpr std::string_view kExitCaption = "退出(&X)";

// Shown by the default error box for a failure that carries no text of its own.
inline constexpr std::string_view kUnknownErrorText = "Unknown error";

} // namespace vakdune::app
