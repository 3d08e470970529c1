#include "zip/PkCrypt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vakdune::zip;

namespace {

TEST(PkCryptTest, CheckByteComesFromTimeWithDescriptorFlagElseFromCrc) {
  EXPECT_EQ(passwordCheckByte(0x0009, 0xAB12, 0x11223344), 0xAB);
  EXPECT_EQ(passwordCheckByte(0x0001, 0xAB12, 0x11223344), 0x11);
  EXPECT_EQ(passwordCheckByte(0x0000, 0x0000, 0xFF000000), 0xFF);
}

// The data of an entry that Info-ZIP zip 3.0 wrote with "zip -0 -e -P secret" for a file
// holding "hello world\n": local flags 0x0009, time 0x5B74, so the check byte is 0x5B.
const uint8_t kInfoZipEntry[] = {0x89, 0xb7, 0x00, 0xb9, 0xe3, 0x8c, 0x62, 0x91,
                                 0x06, 0x81, 0x45, 0x55, 0xbf, 0xb7, 0x7d, 0x97,
                                 0x21, 0x19, 0xb2, 0xef, 0xda, 0x4c, 0x9e, 0xb1};

std::vector<std::byte> entryBytes() {
  std::vector<std::byte> bytes;
  for (const uint8_t b : kInfoZipEntry) {
    bytes.push_back(std::byte{b});
  }
  return bytes;
}

TEST(PkCryptTest, DecryptsAnInfoZipEntryWithTheRightPassword) {
  std::vector<std::byte> data = entryBytes();
  PkDecryptor keys("secret");
  ASSERT_TRUE(keys.decryptHeader(std::span<std::byte, 12>(data.data(), 12),
                                 passwordCheckByte(0x0009, 0x5B74, 0xAF083B2D)));
  keys.decrypt(std::span(data).subspan(12));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data() + 12), 12), "hello world\n");
}

TEST(PkCryptTest, WrongPasswordsAreRefusedByTheCheckByte) {
  for (const char* wrong : {"Secret", "secre", "", "secret1"}) {
    std::vector<std::byte> data = entryBytes();
    PkDecryptor keys(wrong);
    EXPECT_FALSE(keys.decryptHeader(std::span<std::byte, 12>(data.data(), 12), 0x5B)) << wrong;
  }
}

} // namespace
