/*
 * Reads FTP control replies from received bytes and pulls values out of particular replies.
 * FtpReplyParser is fed bytes through a bounded line reader, collects the lines of one reply,
 * single- or multi-line, and marks it complete; take() hands the reply over and resets for the
 * next. FtpReplyReader runs a fresh parser over the input and turns the end states into
 * exceptions. The free functions read sizes, times and passive ports, giving -1 or nothing for any
 * reply they cannot read.
 */
#include "net/FtpReply.h"

#include "net/NetTexts.h"
#include "platform/CodePage.h"
#include "platform/Trimmed.h"
#include "platform/WholeNumber.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace vakdune::net {

// Each line loses its first four characters, the code and its separator; a line of four or fewer
// characters adds only the line break. Example: "150-Opening" gives "Opening\r\n".
std::string FtpReply::text() const {
  std::string text;
  for (const std::string& line : lines) {
    if (line.size() > 4) {
      text.append(line, 4);
    }
    text += "\r\n";
  }
  return text;
}

// Zero means "no code": "2x0 ok" or a line shorter than three characters gives 0.
int FtpReplyParser::codeOf(std::string_view line) {
  if (line.size() < 3) {
    return 0;
  }
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') {
      return 0;
    }
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

size_t FtpReplyParser::feed(std::span<const std::byte> bytes) {
  return line_.feedBoundedLines(bytes, state_, replySize_, kMaxReplySize,
                                [this](std::string line) { finishLine(std::move(line)); });
}

// The first line sets the code; a "-" after it starts a multi-line reply, which ends only at a
// line with the same code followed by a space. A first line without a code completes the reply at
// once.
void FtpReplyParser::finishLine(std::string line) {
  if (!inMultiLine_) {
    reply_.code = codeOf(line);
    inMultiLine_ = reply_.code != 0 && line.size() > 3 && line[3] == '-';
    reply_.lines.push_back(std::move(line));
    if (!inMultiLine_) {
      state_ = ParseState::Complete;
    }
    return;
  }
  const bool last = codeOf(line) == reply_.code && line.size() > 3 && line[3] == ' ';
  reply_.lines.push_back(std::move(line));
  if (last) {
    inMultiLine_ = false;
    state_ = ParseState::Complete;
  }
}

// The size counter is reset so the next reply gets its own kMaxReplySize; inMultiLine_ is already
// false once complete.
FtpReply FtpReplyParser::take() {
  state_ = ParseState::Incomplete;
  replySize_ = 0;
  return std::exchange(reply_, FtpReply{});
}

// Incomplete after feeding means the input ended before a whole reply arrived.
FtpReply FtpReplyReader::read(TimeLimit limit) {
  FtpReplyParser parser;
  switch (input_.feed(parser, limit)) {
  case ParseState::Complete: return parser.take();
  case ParseState::LineTooLong: throw EMaxLineExceeded();
  case ParseState::TooLarge: throw ELimitExceeded(texts::kReplyTooLarge);
  case ParseState::Incomplete: break;
  }
  throw EConnClosedGracefully();
}

// Example: "213 4096 " gives 4096 after the trailing blank is trimmed; a negative or non-numeric
// value gives -1.
int64_t sizeFromReply(const FtpReply& reply) {
  if (reply.code != 213 || reply.lines.empty()) {
    return -1;
  }
  const std::string& line = reply.lines.front();
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) {
    return -1;
  }
  const std::optional<int64_t> size =
      wholeNumber<int64_t>(trimmedEnd(std::string_view(line).substr(blank + 1), " \t"));
  return size && *size >= 0 ? *size : -1;
}

// Looks for " bytes)" from the end of the lowercased first line, with digits and "(" right before
// it; an occurrence that fails sends the search to earlier ones. Example: "150 Opening (1234
// Bytes)." gives 1234. The at > 0 test keeps at - 1 from wrapping.
int64_t sizeFromOpeningReply(const FtpReply& reply) {
  constexpr std::string_view kBytes = " bytes)";
  if ((reply.code != 125 && reply.code != 150) || reply.lines.empty()) {
    return -1;
  }
  const std::string line = codepage::asciiLower(reply.lines.front());
  for (size_t at = line.rfind(kBytes); at != std::string::npos && at > 0;
       at = line.rfind(kBytes, at - 1)) {
    const size_t open = line.find_last_not_of("0123456789", at - 1);
    if (open == std::string::npos || line[open] != '(' || open + 1 == at) {
      continue;
    }
    if (const std::optional<int64_t> size =
            wholeNumber<int64_t>(std::string_view(line).substr(open + 1, at - open - 1))) {
      return *size;
    }
  }
  return -1;
}

// Accepts exactly 14 digits, optionally followed by "." and at least one digit, and returns them
// as stated, fraction kept; 13 digits or a lone trailing "." give nothing.
std::optional<std::string> modificationTimeFromReply(const FtpReply& reply) {
  constexpr size_t kDigits = 14; // YYYYMMDDHHMMSS
  if (reply.code != 213 || reply.lines.empty() || reply.lines.front().size() < 4 ||
      reply.lines.front()[3] != ' ') {
    return std::nullopt;
  }
  const std::string_view time = trimmedEnd(std::string_view(reply.lines.front()).substr(4), " \t");
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto digits =
      static_cast<size_t>(std::find_if_not(time.begin(), time.end(), isDigit) - time.begin());
  const bool fractionOnly =
      digits == time.size() ||
      (time[digits] == '.' && digits + 1 < time.size() &&
       std::all_of(time.begin() + static_cast<std::ptrdiff_t>(digits) + 1, time.end(), isDigit));
  if (digits != kDigits || !fractionOnly) {
    return std::nullopt;
  }
  return std::string(time);
}

// Six numbers of 0 to 255 separated by commas, read from after "(" or, without one, from the first
// digit past the code. Only the last two form the port: "(10,0,0,1,4,1)" gives 4 * 256 + 1 = 1025.
std::optional<uint16_t> passivePortFromReply(const FtpReply& reply) {
  if (reply.code != 227 || reply.lines.empty()) {
    return std::nullopt;
  }
  const std::string& line = reply.lines.front();
  size_t at = line.find('(');
  at = at == std::string::npos ? line.find_first_of("0123456789", 4) : at + 1;
  int numbers[6] = {};
  for (int i = 0; i < 6; ++i) {
    if (at >= line.size()) {
      return std::nullopt;
    }
    const char* begin = line.data() + at;
    const auto [end, error] = std::from_chars(begin, line.data() + line.size(), numbers[i]);
    if (error != std::errc() || numbers[i] < 0 || numbers[i] > 255) {
      return std::nullopt;
    }
    at += static_cast<size_t>(end - begin);
    if (i < 5) {
      if (at >= line.size() || line[at] != ',') {
        return std::nullopt;
      }
      ++at;
    }
  }
  return static_cast<uint16_t>(numbers[4] * 256 + numbers[5]);
}

// Expects "(" then a printable non-digit delimiter three times, 1 to 5 digits, the delimiter and
// ")", as in "(|||6446|)"; ports 1 to 65535 only.
std::optional<uint16_t> extendedPassivePortFromReply(const FtpReply& reply) {
  if (reply.code != 229 || reply.lines.empty()) {
    return std::nullopt;
  }
  const std::string_view line = reply.lines.front();
  const size_t open = line.find('(');
  // "(|||1|)" is the shortest form at seven characters, so the first three group characters below
  // exist.
  if (open == std::string_view::npos || line.size() - open < 7) {
    return std::nullopt;
  }
  const std::string_view group = line.substr(open + 1);
  const char delimiter = group[0];
  if (delimiter < 33 || delimiter > 126 || (delimiter >= '0' && delimiter <= '9') ||
      group[1] != delimiter || group[2] != delimiter) {
    return std::nullopt;
  }
  const std::string_view rest = group.substr(3);
  const size_t end = rest.find(delimiter);
  if (end == std::string_view::npos || end == 0 || end > 5 || end + 1 >= rest.size() ||
      rest[end + 1] != ')') {
    return std::nullopt;
  }
  const std::optional<unsigned> port = wholeNumber<unsigned>(rest.substr(0, end));
  if (!port || *port == 0 || *port > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(*port);
}

} // namespace vakdune::net
