#pragma once

#include <string>
#include <string_view>

// Every status and error text of the network components, each written once, in the
// words the components have always used. The texts of the socket errors stand beside
// their numbers in the table of NetErrors.cpp.
namespace vakdune::net::texts {

// Connection set-up and close, reported by both clients.
inline constexpr std::string_view kResolving = "Resolving hostname %s.";
inline constexpr std::string_view kConnecting = "Connecting to %s.";
inline constexpr std::string_view kConnected = "Connected.";
inline constexpr std::string_view kDisconnecting = "Disconnecting.";
inline constexpr std::string_view kDisconnected = "Disconnected.";

// The FTP client's steps.
inline constexpr std::string_view kConnectionEstablished = "Connection established";
inline constexpr std::string_view kStartingTransfer = "Starting FTP transfer";
inline constexpr std::string_view kTransferComplete = "Transfer complete";
inline constexpr std::string_view kTransferAborted = "Transfer aborted";
inline constexpr std::string_view kActiveModeFailed =
    "Active mode failed; retrying in passive mode";

// An HTTP body in chunks begins.
inline constexpr std::string_view kChunkStarted = "Chunk Started";

// Errors.
inline constexpr const char* kSocketErrorFormat = "Socket Error # %d\r\n%s";
inline constexpr const char* kConnClosedGracefully = "Connection Closed Gracefully.";
inline constexpr const char* kReadTimeout = "Read Timeout";
inline constexpr const char* kMaxLineExceeded = "Max line length exceeded.";
inline constexpr const char* kUndefinedSituation = "Undefined situation";
inline constexpr const char* kIOHandlerNotValid = "IOHandler value is not valid";
inline constexpr const char* kLineBreakInCommand = "An FTP command must not contain a line break.";
inline constexpr const char* kPartialAnswerElsewhere =
    "The server's partial answer does not start at the requested byte.";
inline constexpr const char* kWaitCancelled = "Operation cancelled.";
inline constexpr const char* kInvalidChunkSize = "Invalid chunk size in the answer's body.";
inline constexpr const char* kReplyTooLarge = "The server's reply is larger than 65536 bytes.";
inline constexpr const char* kHeadTooLarge =
    "The answer's header section is larger than 262144 bytes.";
inline constexpr const char* kTooManyCookies = "The server set more than 50 cookies for one host.";
// A body below the low-speed limit (bytes per second, then seconds).
inline constexpr std::string_view kTransferTooSlow =
    "The transfer was slower than %s bytes per second for %s seconds.";
// Bytes behind an answer that its length or its chunks do not account for.
inline constexpr const char* kAnswerLongerThanAnnounced =
    "The server sent more than its answer announced.";

// TLS: the handshake's failure is the first text with one of the causes below or the
// TLS library's own words; the rest stand alone.
inline constexpr std::string_view kTlsHandshakeFailed = "TLS handshake failed: %s";
inline constexpr std::string_view kTlsCertificateExpired = "certificate has expired";
inline constexpr std::string_view kTlsCertificateNotYetValid = "certificate is not yet valid";
inline constexpr std::string_view kTlsHostNameMismatch = "host name mismatch";
inline constexpr std::string_view kTlsSelfSigned = "self-signed certificate";
inline constexpr std::string_view kTlsUntrustedIssuer = "certificate issuer is not trusted";
inline constexpr std::string_view kTlsProtocolVersion = "protocol version not supported";
inline constexpr const char* kTlsNotSupported = "Server does not support TLS";
inline constexpr const char* kTlsTruncated = "TLS connection closed without close_notify";
inline constexpr std::string_view kTlsCaFileUnreadable = "Cannot read the TLS CA file %s";
// FTP over TLS, as the status list shows it.
inline constexpr std::string_view kFtpTlsEstablished =
    "TLS established; commands and data are encrypted";
inline constexpr std::string_view kFtpTlsRefused =
    "Server does not support TLS; continuing unencrypted";

// Shown in place of the password wherever a server's reply repeats it.
inline constexpr std::string_view kPasswordMask = "********";

// The text with its single "%s" replaced by the value.
[[nodiscard]] inline std::string withValue(std::string_view pattern, std::string_view value) {
  std::string text(pattern);
  const size_t at = text.find("%s");
  if (at != std::string::npos) {
    text.replace(at, 2, value);
  }
  return text;
}

} // namespace vakdune::net::texts
