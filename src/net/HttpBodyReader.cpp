#include "net/HttpBodyReader.h"

#include "net/BodyCopy.h"
#include "net/HttpChunkSize.h"
#include "net/HttpHeadParser.h"
#include "net/LineParser.h"
#include "net/NetErrors.h"
#include "net/NetTexts.h"
#include "platform/ScopeExit.h"

#include <algorithm>

namespace vakdune::net {

namespace {
constexpr int kNoContent = 204;
constexpr int kNotModified = 304;
} // namespace

BodyFraming bodyFramingOf(bool headRequest, int responseCode, bool chunked, int64_t contentLength) {
  // Answers to HEAD, interim answers, 204 and 304 never carry a body, whatever their
  // headers announce; reading one would wait for bytes that never come.
  if (headRequest || responseCode < 200 || responseCode == kNoContent ||
      responseCode == kNotModified) {
    return BodyFraming::None;
  }
  // Chunks delimit the body even when a length is announced beside them: read as raw
  // bytes, the chunk framing would end up in the file.
  if (chunked) {
    return BodyFraming::Chunked;
  }
  if (contentLength >= 1) {
    return BodyFraming::Length;
  }
  return contentLength == 0 ? BodyFraming::None : BodyFraming::UntilClose;
}

void HttpBodyReader::readLength(Stream& target, uint64_t length) {
  transfer(target, static_cast<int64_t>(length), length);
}

void HttpBodyReader::readUntilClose(Stream& target) {
  transfer(target, 0, std::nullopt);
}

void HttpBodyReader::readChunked(Stream& target, const std::function<void()>& chunkStarted) {
  chunkStarted();
  while (true) {
    const std::optional<std::string> sizeLine = readLine();
    if (!sizeLine) {
      return;
    }
    const std::optional<uint64_t> size = chunkSizeOf(*sizeLine);
    if (!size) {
      throw ENetError(texts::kInvalidChunkSize);
    }
    if (*size == 0) {
      skipTrailer();
      return;
    }
    transfer(target, static_cast<int64_t>(*size), *size);
    if (!channel_.isOpen() || !readLine()) {
      return; // closed inside the chunk, or before the line end after it
    }
  }
}

// The trailer: header lines up to an empty one, so a kept connection starts clean. It is
// bounded like a head, or a peer could stream it forever.
void HttpBodyReader::skipTrailer() {
  size_t size = 0;
  for (std::optional<std::string> line = readLine(); line && !line->empty(); line = readLine()) {
    size += line->size();
    if (size > kMaxHttpHeadSize) {
      throw ELimitExceeded(texts::kHeadTooLarge);
    }
  }
}

void HttpBodyReader::transfer(Stream& target, int64_t total, std::optional<uint64_t> length) {
  sender_.raiseWorkBegin(total);
  const ScopeExit end([this] { sender_.raiseWorkEnd(); });
  (void)BodyCopy(channel_.input(), sender_, limit_, BodyCopy::WorkRule::EveryBlock, &pace_)
      .copyTo(target, length);
}

std::optional<std::string> HttpBodyReader::readLine() {
  LineParser parser(kMaxHttpLineLength);
  const ParseState state =
      pace_.within(limit_, [&](TimeLimit limit) { return channel_.input().feed(parser, limit); });
  switch (state) {
  case ParseState::Complete: return parser.take();
  case ParseState::LineTooLong:
  case ParseState::TooLarge: throw EMaxLineExceeded();
  case ParseState::Incomplete: break;
  }
  return std::nullopt;
}

} // namespace vakdune::net
