/*
 * Turns socket and resolver failures into ESocketError values under one numbering. errno values
 * map to the Windows socket numbers of kErrnoMappings, and resolver codes map to the 11000 range.
 * socketErrorText gives each number its text, falling back to strerror for numbers left as errno
 * values. The message is built with texts::kSocketErrorFormat from the number and that text.
 */
#include "net/NetErrors.h"

#include "net/NetTexts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>

namespace vakdune::net {

namespace {

// One row per errno value. Socket numbers need not be unique: EPIPE and ECONNRESET both give
// 10054, so the mapping cannot be reversed.
struct ErrnoMapping {
  int errnoValue;
  int socketError;
};

// errno values and the Windows socket errors that stand for the same condition.
constexpr ErrnoMapping kErrnoMappings[] = {
    {EINTR, 10004},           {EBADF, 10009},        {EACCES, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},       {EMFILE, 10024},
    {EAGAIN, 10035},          {EINPROGRESS, 10036},  {EALREADY, 10037},
    {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},        {ENETUNREACH, 10051},  {ENETRESET, 10052},
    {ECONNABORTED, 10053},    {ECONNRESET, 10054},   {EPIPE, 10054},
    {ENOBUFS, 10055},         {EISCONN, 10056},      {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},       {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},
    {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},
};

// A number and its text, found by a linear scan in socketErrorText.
struct SocketErrorText {
  int socketError;
  const char* text;
};

// The socket error texts, one table for the whole layer.
constexpr SocketErrorText kSocketErrorTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {11001, "Host not found."},
    {11002, "Non-authoritative response: Host not found."},
    {11003, "Non-recoverable error."},
    {11004, "Valid name, no data record of requested type."},
};

std::string formatSocketError(int number, const std::string& text) {
  // This first call, with a null buffer and size 0, only measures the formatted length.
  const int length = std::snprintf(nullptr, 0, texts::kSocketErrorFormat, number, text.c_str());
  std::string message(static_cast<size_t>(length), '\0');
  // Size plus one leaves room for the terminating null that snprintf writes, which lands on the
  // string's own terminator.
  std::snprintf(message.data(), message.size() + 1, texts::kSocketErrorFormat, number,
                text.c_str());
  return message;
}

} // namespace

// lastError_ keeps the number given, next to the text built from it.
ESocketError::ESocketError(int socketErrorNumber)
    : ENetError(formatSocketError(socketErrorNumber, socketErrorText(socketErrorNumber))),
      lastError_(socketErrorNumber) {}

EConnClosedGracefully::EConnClosedGracefully() : ENetError(texts::kConnClosedGracefully) {}

EReadTimeout::EReadTimeout() : ENetError(texts::kReadTimeout) {}

EMaxLineExceeded::EMaxLineExceeded() : ENetError(texts::kMaxLineExceeded) {}

int socketErrorFromErrno(int errnoValue) noexcept {
  for (const auto& mapping : kErrnoMappings) {
    // Linear scan; the first row with a matching value wins.
    if (mapping.errnoValue == errnoValue) {
      return mapping.socketError;
    }
  }
  // Unmapped values pass through unchanged, and socketErrorText then takes their text from
  // strerror.
  return errnoValue;
}

int socketErrorFromResolver(int gaiError) noexcept {
  switch (gaiError) {
  case EAI_AGAIN: return 11002;
  case EAI_FAIL: return 11003;
  case EAI_NODATA: return 11004;
  // EAI_SYSTEM keeps its cause in errno, so this has to run before any other call can change
  // errno.
  case EAI_SYSTEM: return socketErrorFromErrno(errno);
  // Every other resolver code, EAI_NONAME among them, becomes kWsaHostNotFound.
  default: return kWsaHostNotFound;
  }
}

std::string socketErrorText(int socketErrorNumber) {
  for (const auto& entry : kSocketErrorTexts) {
    if (entry.socketError == socketErrorNumber) {
      return entry.text;
    }
  }
  // A number without a Windows counterpart is an errno value; the system knows its text.
  return std::strerror(socketErrorNumber);
}

void throwSocketError(int errnoValue) {
  throw ESocketError(socketErrorFromErrno(errnoValue));
}

} // namespace vakdune::net
