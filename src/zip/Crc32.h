#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vakdune::zip {

// The CRC-32 of ZIP entries (reflected polynomial 0xEDB88320), computed by ISA-L where the
// build has it, else by folding with carry-less multiplication where the processor has it
// and with sixteen lookup tables elsewhere, so that checking the extracted data costs far
// less than inflating it.
//
// The running value is the raw register: start with kCrc32Initial, feed every piece with
// crc32Update, and the entry's CRC-32 is the complement of the result (crc32Final).
inline constexpr uint32_t kCrc32Initial = 0xFFFFFFFFu;

[[nodiscard]] uint32_t crc32Update(uint32_t crc, std::span<const std::byte> data) noexcept;
[[nodiscard]] constexpr uint32_t crc32Final(uint32_t crc) noexcept {
  return ~crc;
}

// The CRC-32 of a whole buffer.
[[nodiscard]] inline uint32_t crc32(std::span<const std::byte> data) noexcept {
  return crc32Final(crc32Update(kCrc32Initial, data));
}

// One step of the register for one byte; the traditional encryption keys use it too.
[[nodiscard]] uint32_t crc32Byte(uint32_t crc, uint8_t byte) noexcept;

} // namespace vakdune::zip
