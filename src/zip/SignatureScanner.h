#pragma once

#include "platform/Stream.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vakdune::zip {

// Forward search of a 4-byte signature in a stream, reading chunks of a fixed size, each
// starting 4 bytes before the end of the previous one so that a signature across a chunk
// boundary is found. The last chunk is kept, so the many short searches of a rebuild
// read every byte of the file about once.
class TZFSignatureScanner {
public:
  TZFSignatureScanner(Stream& stream, size_t chunkSize);

  // The first position at or after `from` where the signature's four bytes lie.
  [[nodiscard]] std::optional<uint64_t> find(uint64_t from, uint32_t signature);

private:
  bool loadChunk(uint64_t start);

  Stream& stream_;
  size_t chunkSize_;
  uint64_t streamSize_;
  std::vector<std::byte> chunk_;
  uint64_t chunkStart_ = 0;
  size_t chunkLength_ = 0;
  bool loaded_ = false;
};

} // namespace vakdune::zip
