#pragma once

#include "platform/Stream.h"
#include "zip/StreamWindow.h"

#include <cstdint>
#include <optional>

namespace vakdune::zip {

// Forward search of a 4-byte signature in a stream, reading chunks of a fixed size, each
// starting 4 bytes before the end of the previous one so that a signature across a chunk
// boundary is found. The last chunk is kept, so the many short searches of a rebuild
// read every byte of the file about once.
class SignatureScanner {
public:
  SignatureScanner(Stream& stream, size_t chunkSize);

  // The first position at or after `from` where the signature's four bytes lie.
  [[nodiscard]] std::optional<uint64_t> find(uint64_t from, uint32_t signature);

private:
  StreamWindow chunk_;
};

} // namespace vakdune::zip
