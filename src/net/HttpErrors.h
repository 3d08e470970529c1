#pragma once

#include "platform/Exception.h"

#include <string>

namespace vakdune::net {

// Texts of the HTTP client, in the words it has always used.
inline constexpr const char* kUndefinedSituation = "Undefined situation";
inline constexpr const char* kIOHandlerNotValid = "IOHandler value is not valid";
inline constexpr const char* kChunkStarted = "Chunk Started";

// An answer that is not a success: its message is the status line as received (or
// "Undefined situation"), its code the answer's status code.
class EHttpProtocolException : public Exception {
public:
  EHttpProtocolException(std::string message, int responseCode)
      : Exception(std::move(message)), ErrorCode(responseCode) {}

  int ErrorCode;
};

// The address asks for a transport the client does not have (a secure one).
class EHttpUnsupportedTransport : public Exception {
public:
  EHttpUnsupportedTransport() : Exception(kIOHandlerNotValid) {}
};

} // namespace vakdune::net
