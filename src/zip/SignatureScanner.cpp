/*
 * SignatureScanner looks for a 32-bit little-endian signature in a stream by loading it in chunks.
 * memchr finds candidates for the signature's low byte, and all four bytes are compared at each
 * hit. A full chunk that ends before the stream does is followed by one that starts four bytes
 * back.
 */
#include "zip/SignatureScanner.h"

#include "platform/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace vakdune::zip {

SignatureScanner::SignatureScanner(Stream& stream, size_t chunkSize)
    : chunk_(stream, std::max<size_t>(chunkSize, 8)) {}

std::optional<uint64_t> SignatureScanner::find(uint64_t from, uint32_t signature) {
  // In little-endian order, the low byte is the one that comes first in the stream.
  const int firstByte = static_cast<int>(signature & 0xFFU);
  for (;;) {
    if (!chunk_.holds(from) && !chunk_.load(from)) {
      return std::nullopt;
    }
    const std::span<const std::byte> bytes = chunk_.bytes();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    auto offset = static_cast<size_t>(from - chunk_.start());
    while (bytes.size() >= 4 && offset + 4 <= bytes.size()) {
      // Stopping 3 short keeps each 4-byte read inside the chunk. For example, 100 bytes from
      // offset 0 search positions 0 to 96.
      const void* hit = std::memchr(data + offset, firstByte, bytes.size() - 3 - offset);
      if (hit == nullptr) {
        break;
      }
      offset = static_cast<size_t>(static_cast<const unsigned char*>(hit) - data);
      if (le::load32(data + offset) == signature) {
        return chunk_.start() + offset;
      }
      ++offset;
    }
    const uint64_t chunkEnd = chunk_.end();
    // The search ends at the end of the stream, or when a chunk comes back short.
    if (chunkEnd >= chunk_.streamSize() || !chunk_.full()) {
      return std::nullopt;
    }
    // The next chunk overlaps this one by 4 bytes so that a signature across the
    // boundary is found; the positions already searched are not searched again.
    if (!chunk_.load(chunkEnd - 4)) {
      return std::nullopt;
    }
    // The last position tested was chunkEnd−4, so the search goes on from chunkEnd−3.
    from = std::max(from, chunkEnd - 3);
  }
}

} // namespace vakdune::zip
