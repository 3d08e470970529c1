/*
 * Tests the le helpers, which read and write integers at a byte offset with the lowest byte first.
 */
#include "platform/LittleEndian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>

namespace vakdune {
namespace {

TEST(LittleEndian, ReadsAndWritesTheLowByteFirst) {
  std::array<std::byte, 8> bytes{};
  le::store64(std::span(bytes), 0, 0x0807060504030201ULL);
  const std::span<const std::byte> view(bytes);
  EXPECT_EQ(le::load16(view, 0), 0x0201);
  // At offset 1 the four bytes are 02 03 04 05, read back as 0x05040302.
  EXPECT_EQ(le::load32(view, 1), 0x05040302U);
  EXPECT_EQ(le::load64(view, 0), 0x0807060504030201ULL);

  const std::array<uint8_t, 4> raw{0xFF, 0xFE, 0x80, 0x7F};
  EXPECT_EQ(le::load32(std::span(raw), 0), 0x7F80FEFFU) << "no sign extension of high bytes";
}

TEST(LittleEndian, PartialFieldKeepsTheBytesThatAreThere) {
  const std::array<uint8_t, 5> raw{0, 0, 0x11, 0x22, 0x33};
  // Only three bytes remain from offset 2, so asking for 8 gives 0x332211; an offset at or past
  // the end gives 0.
  EXPECT_EQ(le::loadPartial(std::span(raw), 2, 8), 0x332211U);
  EXPECT_EQ(le::loadPartial(std::span(raw), 5, 8), 0U);
  EXPECT_EQ(le::loadPartial(std::span(raw), 9, 4), 0U);
}

} // namespace
} // namespace vakdune
