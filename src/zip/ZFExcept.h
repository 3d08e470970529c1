#pragma once

#include "platform/Exception.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vakdune::zip {

class TZFBaseArchiver;

// One argument of a message with placeholders: "%s" takes text (UTF-8), "%d" a number.
using MessageArg = std::variant<std::string, int64_t>;

// Fills the "%s" and "%d" placeholders of a message in order ("%%" gives "%"). A
// placeholder without its argument becomes empty and surplus arguments are ignored, so
// forming a text never fails; an argument of the other kind is written as it is.
[[nodiscard]] std::string formatZFMessage(std::string_view pattern,
                                          std::span<const MessageArg> args);

// The archive component's own failures. The text is the code's message, filled with the
// arguments, with the raising component's Name in front ("%s: %s") when it has one, and
// " - Native error: " with the code in five digits behind it.
class EZFException : public vakdune::Exception {
public:
  // `component` is null for the raises of the directory's own checks, which name none.
  explicit EZFException(int32_t code, const TZFBaseArchiver* component = nullptr);
  EZFException(int32_t code, const TZFBaseArchiver* component,
               std::initializer_list<MessageArg> args);
  EZFException(int32_t code, const TZFBaseArchiver* component, std::span<const MessageArg> args);

  // The code named by the raiser.
  int32_t NativeError = 0;
  // The position of the message in the message table.
  int32_t ErrorCode = 0;

  // The text an exception of this code would carry, for callers that show it themselves.
  [[nodiscard]] static std::string formText(int32_t code, std::string_view componentName,
                                            std::span<const MessageArg> args);
};

// Whether a failure lies in the archive itself — a structure that cannot be read, a size
// or CRC-32 check that fails, a method this reader lacks — rather than in the disk
// written to or in what the user chose. A short read of the archive (EReadError, "Stream
// read error") counts: the archive ends before what its records name.
[[nodiscard]] bool isArchiveFault(int32_t nativeError) noexcept;
[[nodiscard]] bool isArchiveFault(const std::exception& error) noexcept;

} // namespace vakdune::zip
