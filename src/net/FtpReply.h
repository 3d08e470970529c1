#pragma once

#include "net/Connection.h"
#include "net/LineParser.h"
#include "net/NetErrors.h"
#include "net/ReceiveBuffer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune::net {

// One reply of an FTP server: its three-digit code (0 when the first line carries none)
// and its lines as received, without their line ends.
struct FtpReply {
  int code = 0;
  std::vector<std::string> lines;

  // The text an error shows: every line without its first four characters (the code
  // and its separator), each followed by CR LF.
  [[nodiscard]] std::string text() const;
};

// A reply outside the set the client accepts at that step; the message is the reply's text.
class EFtpReplyError : public ENetError {
public:
  EFtpReplyError(int code, const std::string& text) : ENetError(text), code_(code) {}
  [[nodiscard]] int ReplyCode() const noexcept { return code_; }

private:
  int code_;
};

// Splits a stream of bytes into FTP replies. Bytes are fed in pieces of any size; a
// reply is one line "ddd text", or the lines from "ddd-text" up to the line that begins
// with the same code and a blank. Lines end with LF (a CR before it is dropped).
class FtpReplyParser {
public:
  static constexpr size_t kMaxLineLength = 16384;
  // All lines of one reply together, line ends included.
  static constexpr size_t kMaxReplySize = 65536;

  // Takes bytes up to the end of the reply and returns how many it took (all of them
  // while the reply is incomplete). A line longer than kMaxLineLength stops it in the
  // state LineTooLong, a reply longer than kMaxReplySize in the state TooLarge.
  size_t feed(std::span<const std::byte> bytes);
  [[nodiscard]] ParseState state() const noexcept { return state_; }
  // The completed reply; the parser then starts the next.
  [[nodiscard]] FtpReply take();

private:
  void finishLine(std::string line);
  [[nodiscard]] static int codeOf(std::string_view line);

  LineParser line_{kMaxLineLength};
  FtpReply reply_;
  size_t replySize_ = 0;
  bool inMultiLine_ = false;
  ParseState state_ = ParseState::Incomplete;
};

// Reads replies from a connection's received bytes; what follows a reply stays there
// for the next one.
class FtpReplyReader {
public:
  explicit FtpReplyReader(ReceiveBuffer& input) : input_(input) {}

  // Raises EConnClosedGracefully when the peer closes before the reply is complete,
  // EReadTimeout when the whole reply has not arrived within the limit,
  // EMaxLineExceeded, ELimitExceeded for a reply past its size, ESocketError.
  [[nodiscard]] FtpReply read(TimeLimit limit);

private:
  ReceiveBuffer& input_;
};

// The size a 213 reply states (the text after the first blank of its first line), or -1.
[[nodiscard]] int64_t sizeFromReply(const FtpReply& reply);

// The size a 125 or 150 reply to RETR states in the common form "(N bytes)" (the last
// such group of its first line, "bytes" in any case), or -1. RFC 959 gives that reply no
// form: a server may name no size, or a size that is not the file's.
[[nodiscard]] int64_t sizeFromOpeningReply(const FtpReply& reply);

// The time a 213 reply to MDTM states (RFC 3659): "YYYYMMDDHHMMSS", perhaps with a
// fraction, as the server wrote it; nothing for any other reply.
[[nodiscard]] std::optional<std::string> modificationTimeFromReply(const FtpReply& reply);

// The port a 227 reply names: the last two of the six numbers "h1,h2,h3,h4,p1,p2" after
// the code, in brackets or not; nothing when the reply holds no such numbers.
[[nodiscard]] std::optional<uint16_t> passivePortFromReply(const FtpReply& reply);

// The port a 229 reply names: "(<d><d><d>port<d>)" where <d> is one printable character
// other than a digit, the same four times, and the port is 1 to 65535 in decimal; nothing
// when the reply holds no such group.
[[nodiscard]] std::optional<uint16_t> extendedPassivePortFromReply(const FtpReply& reply);

} // namespace vakdune::net
