#pragma once

#include "net/Connection.h"
#include "net/NetErrors.h"

#include <cstdint>
#include <optional>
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

// Splits a stream of bytes into FTP replies. Bytes are pushed in pieces of any size;
// a reply is one line "ddd text", or the lines from "ddd-text" up to the line that
// begins with the same code and a blank. Lines end with LF (a CR before it is dropped).
class FtpReplyParser {
public:
  static constexpr size_t kMaxLineLength = 16384;

  // Takes bytes up to the end of the next complete reply, and returns how many it took
  // (all of them when no reply completes). Raises EMaxLineExceeded for a line longer
  // than kMaxLineLength.
  size_t push(std::string_view bytes);
  // The completed reply, once push() has finished one; the parser then starts the next.
  [[nodiscard]] std::optional<FtpReply> takeReply();

private:
  void finishLine();
  [[nodiscard]] static int codeOf(std::string_view line);

  std::string line_;
  FtpReply reply_;
  bool inMultiLine_ = false;
  bool complete_ = false;
};

// Reads replies from a connection. Bytes after a reply stay buffered for the next one.
class FtpReplyReader {
public:
  explicit FtpReplyReader(Connection& connection) : connection_(connection) {}

  // Raises EConnClosedGracefully when the peer closes before the reply is complete,
  // EReadTimeout when a read runs past the limit, EMaxLineExceeded, ESocketError.
  [[nodiscard]] FtpReply read(TimeLimit limit);

private:
  Connection& connection_;
  FtpReplyParser parser_;
  std::string buffered_;
};

// The size a 213 reply states (the text after the first blank of its first line), or -1.
[[nodiscard]] int64_t sizeFromReply(const FtpReply& reply);

} // namespace vakdune::net
