#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune {

// A detached CMS (PKCS#7) signature in DER over a file's exact bytes, as
//   openssl cms -sign -binary -outform DER -in FILE -signer CERT -inkey KEY [-certfile CHAIN]
// makes it. Larger signature files are refused unread.
inline constexpr size_t kMaxDetachedSignatureSize = size_t{64} * 1024;

// Whom a detached signature must lead to.
struct SignerPolicy {
  // SHA-256 fingerprints of the signer certificates accepted (64 lower-case hex digits,
  // the UpdateSigners setting); a signer not listed is refused.
  std::vector<std::string> signers;
  // PEM file of further trusted roots (TlsCaFile); the system's store is used in any case.
  std::string caFile;
  // The moment at which the chain must be valid; empty: now.
  std::optional<std::time_t> verificationTime;
};

struct DetachedSignatureVerdict {
  bool trusted = false;
  std::string signer; // the signer certificate's SHA-256 fingerprint, once it was found
  std::string reason; // why the signature was not trusted; empty when it was
};

// Verifies a detached signature over `content`: one signer, SHA-256 or a stronger digest,
// the signature over the content (through its signed attributes, when it has them), the
// signer's chain to the system's store or the CA file with the code-signing usage, valid
// at the moment, and the signer's fingerprint on the policy's list. Whatever the bytes
// are, it gives a verdict and throws nothing.
[[nodiscard]] DetachedSignatureVerdict verifyDetachedSignature(std::string_view content,
                                                               std::string_view signature,
                                                               const SignerPolicy& policy);

// What a signing mirror signs with: PEM files of an unencrypted private key, of its
// certificate and, optionally, of the intermediates that lead to the root.
struct SigningIdentity {
  std::string keyFile;
  std::string certificateFile;
  std::string chainFile;
};

// Signs `content` as the openssl command above does: a detached SignedData in DER with
// SHA-256, signed attributes and the certificates. Raises Exception, naming why, when the
// files cannot be read, the key is not the certificate's, or the certificate is not valid
// now or does not name the code-signing usage (the clients would refuse the signature).
[[nodiscard]] std::string signDetached(std::string_view content, const SigningIdentity& identity);

} // namespace vakdune
