/*
 * Builds the texts of the component's exceptions and sorts failures into kinds. formatZFMessage
 * fills placeholders; formText looks up the code's message, puts the component name in front and
 * the zero-padded code behind; each constructor passes that text to the base exception with the
 * code and its message index. isArchiveFault tells faults of the archive itself from other
 * failures, by code or by exception type.
 */
#include "zip/ZFExcept.h"

#include "zip/ZFConst.h"
#include "zip/ZipArchiver.h"

#include <cstdio>

namespace vakdune::zip {

namespace {

constexpr std::string_view kNativeErrorSeparator = " - Native error: ";

std::string argumentText(const MessageArg& arg) {
  if (const auto* text = std::get_if<std::string>(&arg)) {
    return *text;
  }
  // An argument that is not text holds a number, written in decimal.
  return std::to_string(std::get<int64_t>(arg));
}

// The code right-aligned in five characters with the padding spaces written as zeros
// (12 gives 00012, -1 gives 000-1).
std::string fiveDigitCode(int32_t code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%5d", code);
  std::string text = buffer;
  for (char& c : text) {
    if (c == ' ') {
      c = '0';
    }
  }
  return text;
}

std::string_view componentName(const TZFBaseArchiver* component) {
  return component == nullptr ? std::string_view{} : std::string_view{component->Name};
}

} // namespace

std::string formatZFMessage(std::string_view pattern, std::span<const MessageArg> args) {
  std::string out;
  out.reserve(pattern.size());
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // A '%' as the last character has no kind after it and is copied as it is.
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    const char kind = pattern[i + 1];
    if (kind == '%') {
      out += '%';
      ++i;
    } else if (kind == 's' || kind == 'd') {
      if (next < args.size()) {
        out += argumentText(args[next]);
      }
      // The counter advances even once arguments run out, so every later placeholder stays empty
      // too.
      ++next;
      ++i;
    } else {
      // An unknown kind such as '%x' keeps the '%'; the 'x' is copied on the next pass, giving
      // '%x'.
      out += c;
    }
  }
  return out;
}

std::string EZFException::formText(int32_t code, std::string_view componentName,
                                   std::span<const MessageArg> args) {
  // An unknown code maps to index 0, so the first message is used.
  const auto index = static_cast<size_t>(messageIndexOfCode(code));
  // Without arguments the message is taken unformatted, so a '%%' in it stays doubled.
  std::string text =
      args.empty() ? std::string(kZFMessages[index]) : formatZFMessage(kZFMessages[index], args);
  if (!componentName.empty()) {
    text = std::string(componentName) + ": " + text;
  }
  return text + std::string(kNativeErrorSeparator) + fiveDigitCode(code);
}

EZFException::EZFException(int32_t code, const TZFBaseArchiver* component)
    : Exception(formText(code, componentName(component), {})), NativeError(code),
      ErrorCode(messageIndexOfCode(code)) {}

EZFException::EZFException(int32_t code, const TZFBaseArchiver* component,
                           std::initializer_list<MessageArg> args)
    : EZFException(code, component, std::span(args.begin(), args.size())) {}

EZFException::EZFException(int32_t code, const TZFBaseArchiver* component,
                           std::span<const MessageArg> args)
    : Exception(formText(code, componentName(component), args)), NativeError(code),
      ErrorCode(messageIndexOfCode(code)) {}

bool isArchiveFault(int32_t nativeError) noexcept {
  switch (nativeError) {
  case kErrInvalidCheckSum:
  case kErrInvalidArchive:
  case kErrZip64EndRecordMissing:
  case kErrRebuildMultiPart:
  case kErrOpenAborted:
  case kErrDeflate64:
  case kErrArchiveDamaged: return true;
  default: return false;
  }
}

bool isArchiveFault(const std::exception& error) noexcept {
  if (const auto* own = dynamic_cast<const EZFException*>(&error)) {
    return isArchiveFault(own->NativeError);
  }
  return dynamic_cast<const EReadError*>(&error) != nullptr;
}

} // namespace vakdune::zip
