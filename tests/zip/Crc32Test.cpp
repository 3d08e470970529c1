/*
 * Checks the CRC-32 routines against fixed check values and against zlib's crc32, the reference.
 * The comparison runs over every short length at several alignments, over buffers split in two and
 * fed through crc32Update in two calls, and over large random buffers.
 */
#include "zip/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string_view>
#include <vector>

using namespace vakdune::zip;

namespace {

// Only views the string's characters as bytes without copying them, so the span must not outlive
// the viewed text.
std::span<const std::byte> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// With 0 as the starting value, zlib returns the finished CRC. The uInt cast is enough for the
// lengths used here, the largest being 3,000,001.
uint32_t zlibCrc(std::span<const std::byte> data) {
  return static_cast<uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

TEST(Crc32Test, KnownVectors) {
  const struct {
    std::string_view text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crc32(bytesOf(c.text)), c.crc) << c.text;
  }
}

// Every length up to a few slices, at every alignment, whole and split at any point, must
// agree with zlib: the sliced loop and the byte-wise tail meet at every boundary.
TEST(Crc32Test, AgreesWithZlibAtEveryLengthAlignmentAndSplit) {
  // A fixed seed makes every run test the same bytes, so a failing offset and length can be
  // reproduced.
  std::mt19937 random(12345);
  // The buffer has room for offset 15 plus length 299, and for the 4096-byte span taken from
  // offset 3.
  std::vector<std::byte> buffer(4096 + 64);
  for (auto& b : buffer) {
    b = static_cast<std::byte>(random());
  }
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t length = 0; length < 300; ++length) {
      const std::span<const std::byte> data(buffer.data() + offset, length);
      ASSERT_EQ(crc32(data), zlibCrc(data)) << "offset " << offset << " length " << length;
    }
  }
  const std::span<const std::byte> whole(buffer.data() + 3, 4096);
  for (size_t split = 0; split <= whole.size(); split += 37) {
    // The running value is fed through two crc32Update calls and is only finished once by
    // crc32Final. Splits run 0, 37, …, 4070, and the first part is empty when the split is 0.
    const uint32_t running =
        crc32Update(crc32Update(kCrc32Initial, whole.first(split)), whole.subspan(split));
    ASSERT_EQ(crc32Final(running), zlibCrc(whole)) << "split " << split;
  }
}

TEST(Crc32Test, AgreesWithZlibOnLargeRandomBuffers) {
  std::mt19937 random(99);
  for (const size_t length : {65'536u, 1'048'576u + 13u, 3'000'001u}) {
    std::vector<std::byte> data(length);
    for (auto& b : data) {
      b = static_cast<std::byte>(random());
    }
    EXPECT_EQ(crc32(data), zlibCrc(data)) << length;
  }
}

} // namespace
