#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vakdune::zip {

// The traditional PKWARE encryption of ZIP entries (APPNOTE "Traditional PKWARE
// Decryption"): three keys set up from the password, then updated with every plain byte.
class PkDecryptor {
public:
  static constexpr size_t kHeaderSize = 12;

  explicit PkDecryptor(std::string_view password) noexcept;

  // Decrypts in place and moves the keys on.
  void decrypt(std::span<std::byte> data) noexcept;

  // Decrypts the 12-byte encryption header in front of an entry's data and tells whether
  // its last byte equals the check byte, which is how a fitting password shows.
  [[nodiscard]] bool decryptHeader(std::span<std::byte, kHeaderSize> header,
                                   uint8_t checkByte) noexcept;

private:
  [[nodiscard]] uint8_t keyStreamByte() const noexcept;
  void updateKeys(uint8_t plain) noexcept;

  uint32_t key0_ = 0x12345678u;
  uint32_t key1_ = 0x23456789u;
  uint32_t key2_ = 0x34567890u;
};

// The byte the decrypted header must end with: the high byte of the local header's
// modification time when its data-descriptor flag (bit 3) is set, since the CRC-32 is not
// known when such a header is written; otherwise the high byte of its CRC-32.
[[nodiscard]] constexpr uint8_t passwordCheckByte(uint16_t localFlags, uint16_t localTime,
                                                  uint32_t localCrc32) noexcept {
  return (localFlags & 0x0008u) != 0 ? static_cast<uint8_t>(localTime >> 8)
                                     : static_cast<uint8_t>(localCrc32 >> 24);
}

} // namespace vakdune::zip
