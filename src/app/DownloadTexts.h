#pragma once

#include <string_view>

// The user-visible texts of the descriptor, the downloads, the activity log and the
// progress display, each written once.
namespace vakdune::app::texts {

// Download request and dispatch.
inline constexpr std::string_view kZipChoice = "zip文件";
inline constexpr std::string_view kResumeQuestion = "文件已经存在，是否续传？";
inline constexpr std::string_view kUnknownAddress = "不可识别的地址！";

// Status line of a transfer that ended without the announced number of bytes.
inline constexpr std::string_view kLengthMismatchReceived = "Received ";
inline constexpr std::string_view kLengthMismatchOf = " bytes of the ";
inline constexpr std::string_view kLengthMismatchAnnounced = " announced.";

// Password dialog of an FTP address that names a user without a password.
inline constexpr std::string_view kPasswordCaption = "输入框";
inline constexpr std::string_view kPasswordPrompt = "请输入登陆ftp密码";
inline constexpr int kPasswordMaxLength = 255;

// Caption extension after the descriptor has been read.
inline constexpr std::string_view kDatVersionLabel = "病毒库版本：";
inline constexpr std::string_view kEngineVersionLabel = "杀毒引擎版本：";

// Progress display.
inline constexpr std::string_view kRatePrefix = "下载速度为：";
inline constexpr std::string_view kRateUnit = " KB/s";
inline constexpr std::string_view kRateSeparator = "; ";
inline constexpr std::string_view kTimeLeftPrefix = "剩余时间： ";
inline constexpr std::string_view kLabelPrefix = "下载进度:";
inline constexpr std::string_view kLabelReceivedUnit = "K字节";
inline constexpr std::string_view kLabelTotalPrefix = ",总共:";
inline constexpr std::string_view kLabelPercentPrefix = "K字节,约";

// Activity log.
inline constexpr std::string_view kLogFileName = "断点续传日志.log";
inline constexpr std::string_view kLogArrow = " -> ";
inline constexpr std::string_view kLogUser = "用户名：";
inline constexpr std::string_view kLogPassword = "密码；";
inline constexpr std::string_view kLogPasswordMask = "*****";
inline constexpr std::string_view kLogPort = "端口:";
inline constexpr std::string_view kLogDirectory = "目录:";

} // namespace vakdune::app::texts
