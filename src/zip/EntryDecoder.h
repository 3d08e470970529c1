#pragma once

#include "zip/Inflater.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace vakdune::zip {

// Turns an entry's compressed data, handed over chunk by chunk, into its plain bytes:
// stored data as it is, deflated data through one inflate stream (ISA-L where the build
// has it, else zlib). The decoder never
// hands on more than the entry's declared size; producing more ends decoding at once, so
// a lying archive cannot fill the disk or the memory before its check fails.
class EntryDecoder {
public:
  static constexpr uint16_t kMethodStored = 0;
  static constexpr uint16_t kMethodDeflated = 8;
  static constexpr size_t kChunkSize = size_t{1024} * 1024;

  enum class Status {
    Ok,       // the chunk was used up (or the deflate stream ended inside it)
    Stopped,  // the sink asked to stop
    Failed,   // the data is damaged, or its deflate stream ends not with the entry's data
    Overflow, // the data decodes to more than the declared size
  };

  // Receives the plain bytes in order; returns false to stop decoding.
  using Sink = std::function<bool(std::span<const std::byte>)>;

  // method: kMethodStored or kMethodDeflated. Sizes as the directory declares them.
  EntryDecoder(uint16_t method, uint64_t compressedSize, uint64_t uncompressedSize,
               uint64_t availableMemory, InflateEngine engine = preferredInflateEngine());
  ~EntryDecoder();
  EntryDecoder(const EntryDecoder&) = delete;
  EntryDecoder& operator=(const EntryDecoder&) = delete;

  // False when the inflate stream could not be set up; the entry then fails its check.
  [[nodiscard]] bool ready() const noexcept;

  // How many compressed bytes the next chunk takes when `left` remain: at most 1 MiB,
  // halved while its estimated output would claim a twentieth of the free memory.
  [[nodiscard]] size_t chunkSize(uint64_t left) const noexcept;

  // The area the caller reads the next chunk into (size ≤ kChunkSize).
  [[nodiscard]] std::span<std::byte> inputArea(size_t size) noexcept;

  // Decodes the chunk previously read into inputArea(size).
  [[nodiscard]] Status decode(size_t size, const Sink& sink);

  [[nodiscard]] uint64_t produced() const noexcept { return produced_; }

  // Estimated output of a chunk: the declared ratio (+1) times deflate's worst-case bound
  // for the chunk, as a power of two. Exposed for tests.
  [[nodiscard]] static uint64_t estimatedOutput(uint64_t uncompressedSize, uint64_t compressedSize,
                                                uint64_t chunk) noexcept;

private:
  Status decodeStored(std::span<const std::byte> input, const Sink& sink);
  Status decodeDeflated(size_t size, const Sink& sink);
  Status inflateChunk(std::span<const std::byte> input, const Sink& sink);
  Status emit(std::span<const std::byte> output, const Sink& sink);

  uint16_t method_;
  uint64_t compressedSize_;
  uint64_t uncompressedSize_;
  uint64_t memoryTwentieth_;
  uint64_t produced_ = 0;
  uint64_t consumed_ = 0;
  bool ended_ = false;
  std::vector<std::byte> input_;
  std::vector<std::byte> output_;
  std::unique_ptr<Inflater> inflater_;
};

} // namespace vakdune::zip
