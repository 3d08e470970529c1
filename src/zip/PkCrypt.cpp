/*
 * PkDecryptor seeds its three keys from the password bytes. For every byte it decrypts, it XORs
 * with a key-stream byte taken from key2_, then feeds the plain byte back through updateKeys.
 * Bytes must therefore be decrypted in stream order, header first, by one object.
 */
#include "zip/PkCrypt.h"

#include "zip/Crc32.h"

namespace vakdune::zip {

PkDecryptor::PkDecryptor(std::string_view password) noexcept {
  for (const char c : password) {
    updateKeys(static_cast<uint8_t>(c));
  }
}

uint8_t PkDecryptor::keyStreamByte() const noexcept {
  // Only the low 16 bits of key2_ are used, with bit 1 forced on.
  const auto temp = static_cast<uint16_t>(key2_ | 2u);
  return static_cast<uint8_t>((static_cast<uint32_t>(temp) * (temp ^ 1u)) >> 8);
}

void PkDecryptor::updateKeys(uint8_t plain) noexcept {
  // The keys move on with the plain byte, which is why decrypt updates them only after the XOR.
  key0_ = crc32Byte(key0_, plain);
  key1_ = (key1_ + (key0_ & 0xFFu)) * 134775813u + 1u;
  key2_ = crc32Byte(key2_, static_cast<uint8_t>(key1_ >> 24));
}

void PkDecryptor::decrypt(std::span<std::byte> data) noexcept {
  for (std::byte& b : data) {
    const auto plain = static_cast<uint8_t>(static_cast<uint8_t>(b) ^ keyStreamByte());
    updateKeys(plain);
    b = static_cast<std::byte>(plain);
  }
}

bool PkDecryptor::decryptHeader(std::span<std::byte, kHeaderSize> header,
                                uint8_t checkByte) noexcept {
  decrypt(header);
  return static_cast<uint8_t>(header[kHeaderSize - 1]) == checkByte;
}

} // namespace vakdune::zip
