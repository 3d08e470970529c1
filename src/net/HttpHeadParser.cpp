#include "net/HttpHeadParser.h"

namespace vakdune::net {

namespace {
constexpr int kContinue = 100;
} // namespace

size_t HttpHeadParser::feed(std::span<const std::byte> bytes) {
  return lines_.feedBoundedLines(bytes, state_, headSize_, kMaxHttpHeadSize,
                                 [this](std::string line) { takeLine(std::move(line)); });
}

bool HttpHeadParser::nothingRead() const noexcept {
  return !statusLineRead_ && state_ == ParseState::Incomplete && lines_.partial().empty();
}

void HttpHeadParser::reset() {
  lines_.reset();
  response_.clear();
  headSize_ = 0;
  statusLineRead_ = false;
  state_ = ParseState::Incomplete;
}

void HttpHeadParser::takeLine(std::string line) {
  if (!statusLineRead_) {
    response_.ResponseCode = statusCodeOf(line);
    response_.StatusLine = std::move(line);
    statusLineRead_ = true;
    return;
  }
  if (line.empty()) {
    finishHead();
    return;
  }
  takeHeaderLine(line);
}

void HttpHeadParser::takeHeaderLine(const std::string& line) {
  // A line that begins with a blank continues the previous header's value.
  if ((line.front() == ' ' || line.front() == '\t') && !response_.Headers.empty()) {
    std::string& value = response_.Headers.back().second;
    value = trimmedBlanks(value + " " + trimmedBlanks(line));
    return;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos) {
    return; // not a header; nothing to keep
  }
  response_.Headers.emplace_back(trimmedBlanks(line.substr(0, colon)),
                                 trimmedBlanks(line.substr(colon + 1)));
}

void HttpHeadParser::finishHead() {
  if (response_.ResponseCode == kContinue) {
    reset();
    return;
  }
  // Chunks delimit a body whatever length is announced beside them, so that length is
  // not the body's.
  response_.ContentLength =
      response_.isChunked() ? -1 : contentLengthOf(response_.header("Content-Length"));
  state_ = ParseState::Complete;
}

} // namespace vakdune::net
