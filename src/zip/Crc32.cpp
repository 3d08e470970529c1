#include "zip/Crc32.h"

#include <array>

namespace vakdune::zip {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr size_t kSlices = 16;

using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

// Table k gives the register's change for a byte that still has k further bytes of zeros
// to pass, so sixteen bytes are folded in with sixteen independent look-ups.
constexpr Tables makeTables() {
  Tables t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) {
      c = (c & 1u) != 0 ? (c >> 1) ^ kPolynomial : c >> 1;
    }
    t[0][n] = c;
  }
  for (size_t k = 1; k < kSlices; ++k) {
    for (uint32_t n = 0; n < 256; ++n) {
      const uint32_t previous = t[k - 1][n];
      t[k][n] = (previous >> 8) ^ t[0][previous & 0xFFu];
    }
  }
  return t;
}

constexpr Tables kTables = makeTables();

uint32_t loadLittleEndian32(const std::byte* p) noexcept {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t foldSixteen(uint32_t crc, const std::byte* p) noexcept {
  const uint32_t a = loadLittleEndian32(p) ^ crc;
  const uint32_t b = loadLittleEndian32(p + 4);
  const uint32_t c = loadLittleEndian32(p + 8);
  const uint32_t d = loadLittleEndian32(p + 12);
  const auto& t = kTables;
  return t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
         t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
         t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
         t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
}

} // namespace

uint32_t crc32Byte(uint32_t crc, uint8_t byte) noexcept {
  return (crc >> 8) ^ kTables[0][(crc ^ byte) & 0xFFu];
}

uint32_t crc32Update(uint32_t crc, std::span<const std::byte> data) noexcept {
  const std::byte* p = data.data();
  size_t left = data.size();
  while (left >= kSlices) {
    crc = foldSixteen(crc, p);
    p += kSlices;
    left -= kSlices;
  }
  while (left-- > 0) {
    crc = crc32Byte(crc, static_cast<uint8_t>(*p++));
  }
  return crc;
}

} // namespace vakdune::zip
