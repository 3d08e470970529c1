#include "zip/Crc32.h"

#include "platform/LittleEndian.h"

#include <array>

#ifdef VAKDUNE_HAVE_ISAL
#include <isa-l/crc.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VAKDUNE_CRC32_FOLDING 1
#endif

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

uint32_t foldSixteen(uint32_t crc, const std::byte* p) noexcept {
  const uint32_t a = le::load32(p) ^ crc;
  const uint32_t b = le::load32(p + 4);
  const uint32_t c = le::load32(p + 8);
  const uint32_t d = le::load32(p + 12);
  const auto& t = kTables;
  return t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
         t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
         t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
         t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
}

#ifdef VAKDUNE_CRC32_FOLDING

// Folding with carry-less multiplication (the method of Intel's "Fast CRC Computation
// for Generic Polynomials Using PCLMULQDQ"): 128-bit lanes of the message are multiplied
// by x^n mod P for the distance they are moved forward and added to the lanes there,
// until one lane is left, which is reduced to 32 bits. Each constant is x^n mod P,
// bit-reflected and shifted left by one, for the n named beside it.
constexpr uint64_t kFoldBy4Low = 0x154442bd4;  // n = 4 × 128 + 32
constexpr uint64_t kFoldBy4High = 0x1c6e41596; // n = 4 × 128 − 32
constexpr uint64_t kFoldBy1Low = 0x1751997d0;  // n = 128 + 32
constexpr uint64_t kFoldBy1High = 0x0ccaa009e; // n = 128 − 32
constexpr uint64_t kFold64 = 0x163cd6124;      // n = 64
constexpr uint64_t kPolynomialReflected = 0x1db710641;
constexpr uint64_t kBarrettMu = 0x1f7011641; // x^64 div P, reflected

#define VAKDUNE_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

VAKDUNE_FOLD_TARGET inline __m128i load128(const std::byte* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The lane's low half times the low constant plus its high half times the high constant,
// added to the lane it is moved onto.
VAKDUNE_FOLD_TARGET inline __m128i fold(__m128i lane, __m128i constants, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

VAKDUNE_FOLD_TARGET inline __m128i constantPair(uint64_t high, uint64_t low) {
  return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

// The register after `size` bytes (at least 64, a multiple of 16).
VAKDUNE_FOLD_TARGET uint32_t foldBlocks(uint32_t crc, const std::byte* p, size_t size) {
  __m128i x1 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load128(p + 16);
  __m128i x3 = load128(p + 32);
  __m128i x4 = load128(p + 48);
  p += 64;
  size -= 64;
  const __m128i by4 = constantPair(kFoldBy4High, kFoldBy4Low);
  while (size >= 64) {
    x1 = fold(x1, by4, load128(p));
    x2 = fold(x2, by4, load128(p + 16));
    x3 = fold(x3, by4, load128(p + 32));
    x4 = fold(x4, by4, load128(p + 48));
    p += 64;
    size -= 64;
  }
  const __m128i by1 = constantPair(kFoldBy1High, kFoldBy1Low);
  x1 = fold(x1, by1, x2);
  x1 = fold(x1, by1, x3);
  x1 = fold(x1, by1, x4);
  while (size >= 16) {
    x1 = fold(x1, by1, load128(p));
    p += 16;
    size -= 16;
  }
  // 128 bits to 64, then to 32 + 32, then Barrett's reduction to the 32-bit remainder.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, by1, 0x10));
  const __m128i by64 = constantPair(0, kFold64);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), by64, 0x00),
                     _mm_srli_si128(x1, 4));
  const __m128i barrett = constantPair(kBarrettMu, kPolynomialReflected);
  __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10), low32);
  t = _mm_clmulepi64_si128(t, barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool processorCanFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}

#endif

// Folding where the processor can, sixteen tables for the rest.
[[maybe_unused]] uint32_t updateWithOwnFolding(uint32_t crc,
                                               std::span<const std::byte> data) noexcept {
  const std::byte* p = data.data();
  size_t left = data.size();
#ifdef VAKDUNE_CRC32_FOLDING
  if (left >= 64 && processorCanFold()) {
    const size_t blocks = left & ~size_t{15};
    crc = foldBlocks(crc, p, blocks);
    p += blocks;
    left -= blocks;
  }
#endif
  while (left >= kSlices) {
    crc = foldSixteen(crc, p);
    p += kSlices;
    left -= kSlices;
  }
  while (left-- > 0) {
    crc = (crc >> 8) ^ kTables[0][(crc ^ static_cast<uint8_t>(*p++)) & 0xFFu];
  }
  return crc;
}

} // namespace

uint32_t crc32Byte(uint32_t crc, uint8_t byte) noexcept {
  return (crc >> 8) ^ kTables[0][(crc ^ byte) & 0xFFu];
}

uint32_t crc32Update(uint32_t crc, std::span<const std::byte> data) noexcept {
#ifdef VAKDUNE_HAVE_ISAL
  // ISA-L folds with the widest vector units the processor has; it measured four to five
  // times faster than our own folding. It takes and gives the complemented value.
  if (!data.empty()) {
    crc = ~crc32_gzip_refl(~crc, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  }
  return crc;
#else
  return updateWithOwnFolding(crc, data);
#endif
}

} // namespace vakdune::zip
