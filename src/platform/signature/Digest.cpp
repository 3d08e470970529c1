/*
 * Computes SHA-256 digests and shows bytes as lower-case hex. Sha256 wraps an OpenSSL digest
 * context: add feeds it any number of times, and hex finalises it once, after the last add. Any
 * failing step clears OpenSSL's error queue and throws Exception. digestOfFile streams a file
 * through it in reads of 1 MiB.
 */
#include "platform/signature/Digest.h"

#include "platform/Exception.h"
#include "platform/FileStream.h"
#include "platform/signature/OpenSslHandles.h"
#include "platform/signature/SignatureTexts.h"

#include <openssl/err.h>

#include <array>
#include <vector>

namespace vakdune {

namespace {

using DigestContextPtr = std::unique_ptr<EVP_MD_CTX, signature::OpenSslDeleter<EVP_MD_CTX_free>>;

class Sha256 {
public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
      fail();
    }
  }
  void add(const void* data, size_t size) {
    if (EVP_DigestUpdate(context_.get(), data, size) != 1) {
      fail();
    }
  }
  [[nodiscard]] std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1) {
      fail();
    }
    return lowerHex(std::span(digest).first(length));
  }

private:
  [[noreturn]] static void fail() {
    // Leaves nothing on this thread's OpenSSL error queue for a later call to find.
    ERR_clear_error();
    throw Exception(std::string(signature::texts::kDigestFailed));
  }

  DigestContextPtr context_;
};

} // namespace

std::string lowerHex(std::span<const unsigned char> bytes) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    // High nibble first: byte 0xA7 gives "a" then "7".
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes.data(), bytes.size());
  return digest.hex();
}

FileDigest digestOfFile(const std::string& path) {
  FileStream file(path, FileStream::Mode::OpenExisting, FileAccess::Read, FileShare::Read);
  Sha256 digest;
  FileDigest result;
  std::vector<std::byte> buffer(size_t{1024} * 1024);
  // The loop ends when read returns 0, and size sums the bytes actually read.
  for (size_t got = file.read(buffer); got > 0; got = file.read(buffer)) {
    digest.add(buffer.data(), got);
    result.size += got;
  }
  result.sha256 = digest.hex();
  return result;
}

} // namespace vakdune
