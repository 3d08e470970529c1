/*
 * Builds the fixed messages of the file and stream error classes. The open and create messages put
 * the full path in double quotes, followed by the system's text.
 */
#include "platform/Exception.h"

namespace vakdune {

namespace {
constexpr const char* kReadErrorText = "Stream read error";
constexpr const char* kWriteErrorText = "Stream write error";
} // namespace

EFOpenError::EFOpenError(const std::string& fullPath, const std::string& systemText)
    : Exception("Cannot open file \"" + fullPath + "\". " + systemText) {}

EFCreateError::EFCreateError(const std::string& fullPath, const std::string& systemText)
    : Exception("Cannot create file \"" + fullPath + "\". " + systemText) {}

EReadError::EReadError() : Exception(kReadErrorText) {}

EWriteError::EWriteError() : Exception(kWriteErrorText) {}

} // namespace vakdune
