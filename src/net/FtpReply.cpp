#include "net/FtpReply.h"

#include <array>
#include <charconv>
#include <utility>

namespace vakdune::net {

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

size_t FtpReplyParser::push(std::string_view bytes) {
  size_t taken = 0;
  while (taken < bytes.size() && !complete_) {
    const std::string_view rest = bytes.substr(taken);
    const size_t end = rest.find('\n');
    const size_t length = end == std::string_view::npos ? rest.size() : end;
    // The line end itself is not counted; a CR before it may still be in line_.
    if (line_.size() + length > kMaxLineLength + 1) {
      throw EMaxLineExceeded();
    }
    line_.append(rest.substr(0, length));
    taken += length;
    if (end == std::string_view::npos) {
      break;
    }
    ++taken; // the LF
    if (!line_.empty() && line_.back() == '\r') {
      line_.pop_back();
    }
    if (line_.size() > kMaxLineLength) {
      throw EMaxLineExceeded();
    }
    finishLine();
  }
  return taken;
}

void FtpReplyParser::finishLine() {
  std::string line = std::move(line_);
  line_.clear();
  if (!inMultiLine_) {
    reply_.code = codeOf(line);
    inMultiLine_ = reply_.code != 0 && line.size() > 3 && line[3] == '-';
    reply_.lines.push_back(std::move(line));
    complete_ = !inMultiLine_;
    return;
  }
  const bool last = codeOf(line) == reply_.code && line.size() > 3 && line[3] == ' ';
  reply_.lines.push_back(std::move(line));
  if (last) {
    inMultiLine_ = false;
    complete_ = true;
  }
}

std::optional<FtpReply> FtpReplyParser::takeReply() {
  if (!complete_) {
    return std::nullopt;
  }
  complete_ = false;
  return std::exchange(reply_, FtpReply{});
}

FtpReply FtpReplyReader::read(TimeLimit limit) {
  for (;;) {
    const size_t taken = parser_.push(buffered_);
    buffered_.erase(0, taken);
    if (auto reply = parser_.takeReply()) {
      return std::move(*reply);
    }
    std::array<std::byte, 4096> piece{};
    const size_t received = connection_.receive(piece, limit);
    if (received == 0) {
      throw EConnClosedGracefully();
    }
    buffered_.assign(reinterpret_cast<const char*>(piece.data()), received);
  }
}

int64_t sizeFromReply(const FtpReply& reply) {
  if (reply.code != 213 || reply.lines.empty()) {
    return -1;
  }
  const std::string& line = reply.lines.front();
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) {
    return -1;
  }
  std::string_view number = std::string_view(line).substr(blank + 1);
  while (!number.empty() && (number.back() == ' ' || number.back() == '\t')) {
    number.remove_suffix(1);
  }
  int64_t size = -1;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), size);
  if (error != std::errc() || end != number.data() + number.size() || size < 0) {
    return -1;
  }
  return size;
}

} // namespace vakdune::net
