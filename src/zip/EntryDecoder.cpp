#include "zip/EntryDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vakdune::zip {

namespace {

// Room in front of the input for the two-byte zlib header placed before the first chunk.
constexpr size_t kHeaderRoom = 2;
constexpr std::byte kZlibHeader[kHeaderRoom] = {std::byte{0x78}, std::byte{0x01}};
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

// The zlib inflate stream of one entry, ended on every path out.
class EntryDecoder::Inflater {
public:
  Inflater() {
    // The entry's data is raw deflate behind a header we supply; the header announces a
    // 15-bit window, which is the largest deflate may use.
    ready_ = inflateInit2(&stream_, 15) == Z_OK;
    // The entry carries no zlib trailer and its own CRC-32 is checked, so zlib's
    // Adler-32 would only cost time.
    if (ready_) {
      inflateValidate(&stream_, 0);
    }
  }
  ~Inflater() {
    if (ready_) {
      inflateEnd(&stream_);
    }
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  [[nodiscard]] bool ready() const noexcept { return ready_; }
  [[nodiscard]] bool ended() const noexcept { return ended_; }
  void setEnded() noexcept { ended_ = true; }
  z_stream& stream() noexcept { return stream_; }

private:
  z_stream stream_{};
  bool ready_ = false;
  bool ended_ = false;
};

EntryDecoder::EntryDecoder(uint16_t method, uint64_t compressedSize, uint64_t uncompressedSize,
                           uint64_t availableMemory)
    : method_(method), compressedSize_(compressedSize), uncompressedSize_(uncompressedSize),
      memoryTwentieth_(availableMemory / 20),
      input_(kHeaderRoom + static_cast<size_t>(std::min<uint64_t>(compressedSize, kChunkSize))) {
  if (method_ == kMethodDeflated) {
    inflater_ = std::make_unique<Inflater>();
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
  size = std::min(size, input_.size() - kHeaderRoom);
  return {input_.data() + kHeaderRoom, size};
}

EntryDecoder::Status EntryDecoder::decode(size_t size, const Sink& sink) {
  size = std::min(size, input_.size() - kHeaderRoom);
  if (method_ == kMethodDeflated) {
    return decodeDeflated(size, sink);
  }
  return decodeStored({input_.data() + kHeaderRoom, size}, sink);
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
  if (inflater_->ended()) {
    return Status::Ok;
  }
  std::byte* in = input_.data() + kHeaderRoom;
  if (firstChunk_) {
    in -= kHeaderRoom;
    std::copy(std::begin(kZlibHeader), std::end(kZlibHeader), in);
    size += kHeaderRoom;
    firstChunk_ = false;
  }
  z_stream& z = inflater_->stream();
  z.next_in = reinterpret_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(size);

  const uint64_t estimate = estimatedOutput(uncompressedSize_, compressedSize_, size);
  // One byte beyond the declared size is enough to know the entry lies about it.
  const uint64_t allowed = saturatingAdd(uncompressedSize_ - produced_, 1);
  const auto wanted = static_cast<size_t>(std::min<uint64_t>({estimate, allowed, kOutputLimit}));
  if (output_.size() < wanted) {
    output_.resize(wanted);
  }

  size_t filled = 0;
  // inflate can take the last input byte while output is still waiting in its window;
  // a call that filled the buffer is followed by another one even without input.
  bool outputFull = false;
  while (z.avail_in > 0 || outputFull) {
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
    const auto room = static_cast<uInt>(std::min<uint64_t>(output_.size() - filled, stillAllowed));
    z.next_out = reinterpret_cast<Bytef*>(output_.data() + filled);
    z.avail_out = room;
    const int rc = inflate(&z, Z_NO_FLUSH);
    filled += room - z.avail_out;
    outputFull = z.avail_out == 0;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) {
      break; // nothing was waiting: the next chunk goes on
    }
    if (rc < 0) {
      (void)emit({output_.data(), filled}, sink);
      return Status::Failed;
    }
    if (produced_ + filled > uncompressedSize_) {
      return emit({output_.data(), filled}, sink);
    }
    if (rc == Z_STREAM_END) {
      inflater_->setEnded();
      break;
    }
  }
  return emit({output_.data(), filled}, sink);
}

} // namespace vakdune::zip
