#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vakdune {

// The bytes in lower-case hex digits, two to a byte, as digests and fingerprints are shown.
[[nodiscard]] std::string lowerHex(std::span<const unsigned char> bytes);

// The SHA-256 of the bytes, in 64 lower-case hex digits.
[[nodiscard]] std::string sha256Hex(std::string_view bytes);

// A file's length and SHA-256 (64 lower-case hex digits), read in one pass.
struct FileDigest {
  uint64_t size = 0;
  std::string sha256;
};
// Raises EFOpenError when the file cannot be opened, Exception when it cannot be read.
[[nodiscard]] FileDigest digestOfFile(const std::string& path);

} // namespace vakdune
