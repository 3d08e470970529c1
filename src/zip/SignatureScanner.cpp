#include "zip/SignatureScanner.h"

#include "zip/ZipRecords.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vakdune::zip {

TZFSignatureScanner::TZFSignatureScanner(Stream& stream, size_t chunkSize)
    : stream_(stream), chunkSize_(std::max<size_t>(chunkSize, 8)), streamSize_(stream.size()),
      chunk_(chunkSize_) {}

bool TZFSignatureScanner::loadChunk(uint64_t start) {
  loaded_ = false;
  if (start >= streamSize_) {
    return false;
  }
  const auto wanted = static_cast<size_t>(std::min<uint64_t>(chunkSize_, streamSize_ - start));
  stream_.seek(start);
  chunkStart_ = start;
  chunkLength_ = stream_.read(std::span(chunk_).first(wanted));
  loaded_ = true;
  return true;
}

std::optional<uint64_t> TZFSignatureScanner::find(uint64_t from, uint32_t signature) {
  std::array<std::byte, 4> key{};
  writeU32(key, 0, signature);
  for (;;) {
    const bool inChunk = loaded_ && from >= chunkStart_ && from < chunkStart_ + chunkLength_;
    if (!inChunk && !loadChunk(from)) {
      return std::nullopt;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(chunk_.data());
    auto offset = static_cast<size_t>(from - chunkStart_);
    while (chunkLength_ >= 4 && offset + 4 <= chunkLength_) {
      const void* hit =
          std::memchr(data + offset, std::to_integer<int>(key[0]), chunkLength_ - 3 - offset);
      if (hit == nullptr) {
        break;
      }
      offset = static_cast<size_t>(static_cast<const unsigned char*>(hit) - data);
      if (std::memcmp(data + offset, key.data(), 4) == 0) {
        return chunkStart_ + offset;
      }
      ++offset;
    }
    const uint64_t chunkEnd = chunkStart_ + chunkLength_;
    if (chunkEnd >= streamSize_ || chunkLength_ < chunkSize_) {
      return std::nullopt;
    }
    // The next chunk overlaps this one by 4 bytes so that a signature across the
    // boundary is found; the positions already searched are not searched again.
    if (!loadChunk(chunkEnd - 4)) {
      return std::nullopt;
    }
    from = std::max(from, chunkEnd - 3);
  }
}

} // namespace vakdune::zip
