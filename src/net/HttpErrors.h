#pragma once

#include "net/NetTexts.h"
#include "platform/Exception.h"

#include <string>

namespace vakdune::net {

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
  EHttpUnsupportedTransport() : Exception(texts::kIOHandlerNotValid) {}
};

} // namespace vakdune::net
