#include "net/HttpBodyReader.h"

#include "net/HttpChunkSize.h"
#include "net/HttpLineReader.h"
#include "net/NetErrors.h"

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
  if (contentLength >= 1) {
    return BodyFraming::Length;
  }
  if (chunked) {
    return BodyFraming::Chunked;
  }
  return contentLength == 0 ? BodyFraming::None : BodyFraming::UntilClose;
}

void HttpBodyReader::readLength(Stream& target, uint64_t length) {
  target.setSize(target.position() + length);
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
    const uint64_t size = chunkSizeOf(*sizeLine);
    if (size == 0) {
      // The trailer: header lines up to an empty one, so a kept connection starts clean.
      for (std::optional<std::string> line = readLine(); line && !line->empty();
           line = readLine()) {
      }
      return;
    }
    transfer(target, static_cast<int64_t>(size), size);
    if (!channel_.isOpen() || !readLine()) {
      return; // closed inside the chunk, or before the line end after it
    }
  }
}

void HttpBodyReader::transfer(Stream& target, int64_t total, std::optional<uint64_t> length) {
  if (sender_.OnWorkBegin) {
    sender_.OnWorkBegin(sender_, wmRead, total);
  }
  try {
    copyBlocks(target, length);
  } catch (...) {
    if (sender_.OnWorkEnd) {
      sender_.OnWorkEnd(sender_, wmRead);
    }
    throw;
  }
  if (sender_.OnWorkEnd) {
    sender_.OnWorkEnd(sender_, wmRead);
  }
}

void HttpBodyReader::copyBlocks(Stream& target, std::optional<uint64_t> length) {
  uint64_t remaining = length.value_or(UINT64_MAX);
  int64_t count = 0;
  while (remaining > 0) {
    if (channel_.buffered().empty()) {
      const size_t most =
          static_cast<size_t>(std::min<uint64_t>(remaining, HttpChannel::kBlockSize));
      if (channel_.receiveMore(limit_, most) == 0) {
        return; // closed early: what arrived stays
      }
    }
    const std::span<const std::byte> available = channel_.buffered();
    const auto block =
        available.first(static_cast<size_t>(std::min<uint64_t>(remaining, available.size())));
    target.writeAll(block);
    channel_.consume(block.size());
    remaining -= block.size();
    count += static_cast<int64_t>(block.size());
    if (sender_.OnWork) {
      sender_.OnWork(sender_, wmRead, count);
    }
  }
}

std::optional<std::string> HttpBodyReader::readLine() {
  HttpLineReader reader;
  while (reader.state() == HttpLineReader::State::Collecting) {
    if (channel_.buffered().empty() && channel_.receiveMore(limit_) == 0) {
      return std::nullopt;
    }
    channel_.consume(reader.feed(channel_.buffered()));
  }
  if (reader.state() == HttpLineReader::State::TooLong) {
    throw EMaxLineExceeded();
  }
  return reader.take();
}

} // namespace vakdune::net
