#pragma once

#include "platform/Exception.h"

#include <string>

namespace vakdune::net {

// Base of every error the network components raise.
class ENetError : public Exception {
public:
  using Exception::Exception;
};

// A socket call failed: "Socket Error # %d" CR LF "%s", numbered and worded as the
// Windows socket errors are, so that messages read the same on every platform.
class ESocketError : public ENetError {
public:
  explicit ESocketError(int socketErrorNumber);

  // The Windows socket error number (10061 for a refused connection, ...).
  [[nodiscard]] int LastError() const noexcept { return lastError_; }

private:
  int lastError_;
};

// The peer closed the connection while a reply or an answer was still expected:
// "Connection Closed Gracefully.".
class EConnClosedGracefully : public ENetError {
public:
  EConnClosedGracefully();
};

// A read waited longer than its time limit: "Read Timeout".
class EReadTimeout : public ENetError {
public:
  EReadTimeout();
};

// A reply, status or header line longer than the line limit: "Max line length exceeded.".
class EMaxLineExceeded : public ENetError {
public:
  EMaxLineExceeded();
};

// A TLS connection could not be made or was broken; the text names the cause.
class ETlsError : public ENetError {
public:
  using ENetError::ENetError;
};

// A peer sent more than the client holds for it: a reply or a head past its size, more
// cookies than are kept for one host. The connection it came on is closed.
class ELimitExceeded : public ENetError {
public:
  using ENetError::ENetError;
};

// A proxy could not be used: its address or password file is wrong, it cannot be
// reached, or it may not carry the transfer. The text names the proxy or the setting.
class EProxyError : public ENetError {
public:
  using ENetError::ENetError;
};

// Windows socket error numbers the components raise themselves.
constexpr int kWsaTimedOut = 10060;
constexpr int kWsaConnRefused = 10061;
constexpr int kWsaConnReset = 10054;
constexpr int kWsaNotSocket = 10038;
constexpr int kWsaNotConnected = 10057;
constexpr int kWsaAddrNotAvail = 10049;
constexpr int kWsaHostNotFound = 11001;

// The Windows socket error number for a POSIX errno value; unknown values keep their number.
[[nodiscard]] int socketErrorFromErrno(int errnoValue) noexcept;
// The Windows socket error number for a getaddrinfo() result code.
[[nodiscard]] int socketErrorFromResolver(int gaiError) noexcept;
// The text shown for a Windows socket error number.
[[nodiscard]] std::string socketErrorText(int socketErrorNumber);

// Raises ESocketError for the errno value of a failed call.
[[noreturn]] void throwSocketError(int errnoValue);

} // namespace vakdune::net
