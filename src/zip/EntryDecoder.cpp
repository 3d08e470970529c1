#include "zip/EntryDecoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vakdune::zip {

namespace {

constexpr size_t kOutputGrowth = size_t{1024} * 1024;
// The estimate comes from sizes the archive declares, which may lie, and output handed on
// while it is still in the processor's cache is checked and written faster: past this size
// the output is handed on in pieces instead of growing the buffer further.
constexpr size_t kOutputLimit = size_t{256} * 1024;
constexpr size_t kSmallestHalvedChunk = 512;

uint64_t saturatingMultiply(uint64_t a, uint64_t b) noexcept {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) {
    return std::numeric_limits<uint64_t>::max();
  }
  return a * b;
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) noexcept {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

} // namespace

EntryDecoder::EntryDecoder(uint16_t method, uint64_t compressedSize, uint64_t uncompressedSize,
                           uint64_t availableMemory, InflateEngine engine)
    : method_(method), compressedSize_(compressedSize), uncompressedSize_(uncompressedSize),
      memoryTwentieth_(availableMemory / 20),
      input_(static_cast<size_t>(std::min<uint64_t>(compressedSize, kChunkSize))) {
  if (method_ == kMethodDeflated) {
    inflater_ = makeInflater(engine);
  }
}

EntryDecoder::~EntryDecoder() = default;

bool EntryDecoder::ready() const noexcept {
  return method_ != kMethodDeflated || (inflater_ && inflater_->ready());
}

uint64_t EntryDecoder::estimatedOutput(uint64_t uncompressedSize, uint64_t compressedSize,
                                       uint64_t chunk) noexcept {
  const uint64_t ratio = compressedSize == 0 ? 0 : uncompressedSize / compressedSize;
  const uint64_t bound = chunk + chunk / 2 + 12 + 255;
  const uint64_t e = saturatingMultiply(saturatingAdd(ratio, 1), bound) & ~uint64_t{0xFF};
  if (e == 0) {
    return 0;
  }
  const auto exponent = std::lround(std::log2(static_cast<long double>(e)));
  return exponent >= 63 ? uint64_t{1} << 63 : uint64_t{1} << exponent;
}

size_t EntryDecoder::chunkSize(uint64_t left) const noexcept {
  auto chunk = static_cast<size_t>(std::min<uint64_t>(kChunkSize, left));
  while (chunk >= kSmallestHalvedChunk &&
         estimatedOutput(uncompressedSize_, compressedSize_, chunk) >= memoryTwentieth_) {
    chunk /= 2;
  }
  return chunk;
}

std::span<std::byte> EntryDecoder::inputArea(size_t size) noexcept {
  return {input_.data(), std::min(size, input_.size())};
}

EntryDecoder::Status EntryDecoder::decode(size_t size, const Sink& sink) {
  size = std::min(size, input_.size());
  if (method_ == kMethodDeflated) {
    return decodeDeflated(size, sink);
  }
  return decodeStored({input_.data(), size}, sink);
}

EntryDecoder::Status EntryDecoder::emit(std::span<const std::byte> output, const Sink& sink) {
  const uint64_t room = uncompressedSize_ - produced_;
  const bool overflow = output.size() > room;
  if (overflow) {
    output = output.first(static_cast<size_t>(room));
  }
  produced_ += output.size();
  if (!output.empty() && !sink(output)) {
    return Status::Stopped;
  }
  return overflow ? Status::Overflow : Status::Ok;
}

EntryDecoder::Status EntryDecoder::decodeStored(std::span<const std::byte> input,
                                                const Sink& sink) {
  return emit(input, sink);
}

EntryDecoder::Status EntryDecoder::decodeDeflated(size_t size, const Sink& sink) {
  if (!ready()) {
    return Status::Failed;
  }
  // Bytes after the end of the deflate stream carry nothing; size and CRC-32 decide.
  if (ended_) {
    return Status::Ok;
  }
  std::span<const std::byte> input(input_.data(), size);
  consumed_ += size;
  const Status status = inflateChunk(input, sink);
  // A stream that has not ended with the entry's data is cut short, whatever the output
  // looks like: decoders differ in how much of a cut stream's tail they hand out.
  if (status == Status::Ok && !ended_ && consumed_ >= compressedSize_) {
    return Status::Failed;
  }
  return status;
}

EntryDecoder::Status EntryDecoder::inflateChunk(std::span<const std::byte> input,
                                                const Sink& sink) {
  const size_t size = input.size();

  const uint64_t estimate = estimatedOutput(uncompressedSize_, compressedSize_, size);
  // One byte beyond the declared size is enough to know the entry lies about it.
  const uint64_t allowed = saturatingAdd(uncompressedSize_ - produced_, 1);
  const auto wanted = static_cast<size_t>(std::min<uint64_t>({estimate, allowed, kOutputLimit}));
  if (output_.size() < wanted) {
    output_.resize(wanted);
  }

  size_t filled = 0;
  // The inflater can take the last input byte while output is still waiting; a call that
  // filled the buffer is followed by another one even without input.
  bool outputFull = false;
  while (!input.empty() || outputFull) {
    if (filled == output_.size()) {
      if (output_.size() < kOutputLimit) {
        output_.resize(std::min(output_.size() + kOutputGrowth, kOutputLimit));
      } else {
        if (const Status s = emit({output_.data(), filled}, sink); s != Status::Ok) {
          return s;
        }
        filled = 0;
      }
    }
    const uint64_t stillAllowed = saturatingAdd(uncompressedSize_ - produced_, 1) - filled;
    const auto room =
        static_cast<size_t>(std::min<uint64_t>(output_.size() - filled, stillAllowed));
    std::span<std::byte> output(output_.data() + filled, room);
    const size_t inputBefore = input.size();
    const Inflater::Status status = inflater_->inflate(input, output);
    const size_t made = room - output.size();
    filled += made;
    outputFull = output.empty();
    if (status == Inflater::Status::Failed) {
      (void)emit({output_.data(), filled}, sink);
      return Status::Failed;
    }
    if (produced_ + filled > uncompressedSize_) {
      return emit({output_.data(), filled}, sink);
    }
    if (status == Inflater::Status::Ended) {
      ended_ = true;
      break;
    }
    if (made == 0 && input.size() == inputBefore) {
      break; // nothing was waiting: the next chunk goes on
    }
  }
  return emit({output_.data(), filled}, sink);
}

} // namespace vakdune::zip
