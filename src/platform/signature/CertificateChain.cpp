/*
 * Checks a code signer's certificate chain and supplies the digest and fingerprint helpers the
 * signature checks share. loadTrustStore builds the store of roots at a moment and security level.
 * verifyChainAt runs OpenSSL's check against that store and, only when the chain holds, holds the
 * built chain to the code-signing usages. Chain errors come back as OpenSSL codes for
 * chainErrorText, while setup failures and unfit usages throw Rejected.
 */
#include "platform/signature/CertificateChain.h"

#include "platform/signature/Digest.h"
#include "platform/signature/SignatureTexts.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <array>

namespace vakdune::signature {

namespace {

// Chains are checked at this OpenSSL security level: RSA and DSA keys of 2048 bits or
// more, elliptic curves of 224 bits or more, no SHA-1 or MD5 certificate signatures.
constexpr int kChainSecurityLevel = 2;

[[nodiscard]] bool allowsCodeSigning(X509* certificate, bool isSigner) {
  const uint32_t flags = X509_get_extension_flags(certificate);
  if ((flags & EXFLAG_XKUSAGE) == 0) {
    return !isSigner; // a CA without the extension restricts nothing; a signer must name it
  }
  const uint32_t usages = X509_get_extended_key_usage(certificate);
  // A CA may name anyExtendedKeyUsage instead, but a signer must name code signing itself.
  return (usages & XKU_CODE_SIGN) != 0 || (!isSigner && (usages & XKU_ANYEKU) != 0);
}

void requireCodeSigningUsages(X509* signer, STACK_OF(X509) * chain) {
  // A key usage extension, when present, must allow digital signatures; a signer without that
  // extension passes this step.
  if ((X509_get_extension_flags(signer) & EXFLAG_KUSAGE) != 0 &&
      (X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE) == 0) {
    throw Rejected(std::string(texts::kNoDigitalSignatureUsage));
  }
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    // Index 0 of the built chain is the signer itself; after it come the intermediates and the
    // root from the store.
    if (!allowsCodeSigning(sk_X509_value(chain, i), i == 0)) {
      throw Rejected(std::string(texts::kNoCodeSigningUsage));
    }
  }
}

} // namespace

StorePtr loadTrustStore(const std::string& caFile, Roots roots, std::time_t moment) {
  StorePtr store(X509_STORE_new());
  bool loaded = store != nullptr;
  // For example, FileOrSystem with a CA file named loads that file alone, while SystemAndFile
  // loads the system's roots and then the file.
  if (loaded && (caFile.empty() || roots == Roots::SystemAndFile)) {
    loaded = X509_STORE_set_default_paths(store.get()) == 1;
  }
  if (loaded && !caFile.empty()) {
    loaded = X509_STORE_load_file(store.get(), caFile.c_str()) == 1;
  }
  if (!loaded) {
    throw Rejected(std::string(texts::kTrustStoreUnloadable));
  }
  X509_VERIFY_PARAM* parameters = X509_STORE_get0_param(store.get());
  X509_VERIFY_PARAM_set_time(parameters, moment);
  X509_VERIFY_PARAM_set_auth_level(parameters, kChainSecurityLevel);
  return store;
}

int verifyChainAt(X509_STORE* store, X509* signer, STACK_OF(X509) * intermediates,
                  std::time_t moment) {
  StoreContextPtr context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store, signer, intermediates) != 1) {
    throw Rejected(std::string(texts::kChainUncheckable));
  }
  // Pins this check to the caller's moment, whatever moment the store was loaded with.
  X509_STORE_CTX_set_time(context.get(), 0, moment);
  if (X509_verify_cert(context.get()) != 1) {
    return X509_STORE_CTX_get_error(context.get());
  }
  // Usages are checked on the chain OpenSSL built, not on the certificates the signature carried,
  // and only once verification succeeded.
  requireCodeSigningUsages(signer, X509_STORE_CTX_get0_chain(context.get()));
  return X509_V_OK;
}

std::string chainErrorText(int error) {
  return std::string(texts::kChainError) + X509_verify_cert_error_string(error);
}

const EVP_MD* strongDigest(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  switch (OBJ_obj2nid(object)) {
  case NID_sha256: return EVP_sha256();
  case NID_sha384: return EVP_sha384();
  case NID_sha512: return EVP_sha512();
  default: return nullptr;
  }
}

std::string sha256Fingerprint(X509* certificate) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest.data(), &length) != 1) {
    throw Rejected(std::string(texts::kSignerCertificateUnreadable));
  }
  // For SHA-256 the length is 32, giving 64 hex digits.
  return lowerHex(std::span(digest).first(length));
}

} // namespace vakdune::signature
