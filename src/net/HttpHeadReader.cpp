/*
 * Drives an HttpLineReader and sorts each finished line by state: the first becomes the status
 * line, later ones headers, and the empty line ends the head. feed loops until the head is
 * complete or a line is too long. After a status 100 head the reader resets, and the same feed
 * call goes on with the next head.
 */
#include "net/HttpHeadReader.h"

namespace vakdune::net {

namespace {
constexpr int kContinue = 100;
} // namespace

size_t HttpHeadReader::feed(std::span<const std::byte> bytes) {
  size_t taken = 0;
  while (taken < bytes.size() && (state_ == State::StatusLine || state_ == State::Headers)) {
    taken += lines_.feed(bytes.subspan(taken));
    if (lines_.state() == HttpLineReader::State::TooLong) {
      state_ = State::LineTooLong;
      break;
    }
    if (lines_.state() == HttpLineReader::State::Complete) {
      takeLine(lines_.take());
    }
  }
  return taken;
}

bool HttpHeadReader::nothingRead() const noexcept {
  // After an interim 100 answer this is true again until the next status line starts arriving.
  return state_ == State::StatusLine && lines_.partial().empty();
}

void HttpHeadReader::reset() {
  lines_.reset();
  response_.clear();
  state_ = State::StatusLine;
}

void HttpHeadReader::takeLine(std::string line) {
  if (state_ == State::StatusLine) {
    response_.ResponseCode = statusCodeOf(line);
    response_.StatusLine = std::move(line);
    state_ = State::Headers;
    return;
  }
  if (line.empty()) {
    finishHead();
    return;
  }
  takeHeaderLine(line);
}

void HttpHeadReader::takeHeaderLine(const std::string& line) {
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

void HttpHeadReader::finishHead() {
  if (response_.ResponseCode == kContinue) {
    reset();
    return;
  }
  response_.ContentLength = contentLengthOf(response_.header("Content-Length"));
  state_ = State::Complete;
}

} // namespace vakdune::net
