#pragma once

// What the checks of a package's Authenticode signature and of a descriptor's detached
// signature share: the reason a check gives up, the trusted roots, the chain of the
// signer with the code-signing usage, digests and fingerprints. Private to this library.

#include "platform/signature/OpenSslHandles.h"

#include <ctime>
#include <exception>
#include <string>

namespace vakdune::signature {

// A reason for distrust found on the way; the checks turn it into their verdict.
class Rejected : public std::exception {
public:
  explicit Rejected(std::string reason) : reason_(std::move(reason)) {}
  [[nodiscard]] const char* what() const noexcept override { return reason_.c_str(); }

private:
  std::string reason_;
};

// Which roots a chain must reach: the CA file instead of the system's store (the system's
// store when no file is named), or the system's store and the CA file besides.
enum class Roots { FileOrSystem, SystemAndFile };

// The trusted roots, checked at `moment`, at the security level the chains are held to.
[[nodiscard]] StorePtr loadTrustStore(const std::string& caFile, Roots roots, std::time_t moment);

// Checks the signer's chain as it stood at `moment`, with the certificates the signature
// carries as intermediates: the signer must allow digital signatures and name the
// code-signing usage, and a CA on the way that restricts its usages must allow code
// signing. Returns OpenSSL's verification error, X509_V_OK when the chain holds; raises
// Rejected for a usage that does not fit.
[[nodiscard]] int verifyChainAt(X509_STORE* store, X509* signer, STACK_OF(X509) * intermediates,
                                std::time_t moment);

// "certificate chain: " and OpenSSL's words for a verification error.
[[nodiscard]] std::string chainErrorText(int error);

// SHA-256, SHA-384 or SHA-512; null for anything weaker (SHA-1 and MD5 collisions can be
// made, and a collision lets one signature cover other content).
[[nodiscard]] const EVP_MD* strongDigest(const X509_ALGOR* algorithm);

// The SHA-256 fingerprint of the certificate's DER form, in 64 lower-case hex digits.
[[nodiscard]] std::string sha256Fingerprint(X509* certificate);

} // namespace vakdune::signature
