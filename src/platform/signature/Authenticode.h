#pragma once

#include "platform/Stream.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vakdune {

// Whom a code signature must lead to.
struct TrustPolicy {
  // Publishers accepted as signers (the TrustedPublishers setting); empty: any signer whose
  // chain verifies. An entry is the SHA-256 fingerprint of the signer's certificate (as
  // sha256FingerprintNamed reads it), or a name that matches the certificate's subject
  // common name or its organisation, exactly.
  std::vector<std::string> trustedPublishers;
  // PEM file of the trusted root certificates; empty: the system's trust store.
  std::string caFile;
  // The moment at which the certificates must be valid; empty: now. Tests set it to see
  // how a signature ages.
  std::optional<std::time_t> verificationTime;
};

// How the list of trusted publishers named the signer.
enum class PublisherMatch { None, Name, Fingerprint };

struct SignatureVerdict {
  bool trusted = false;        // the signature is valid and the list (if any) names the signer
  bool signatureValid = false; // image hash, signature and chain hold, whatever the list says
  std::string publisher;       // the signer's common name (its organisation when it has none)
  std::string fingerprint;     // the signer certificate's SHA-256, 64 lower-case hex digits
  PublisherMatch match = PublisherMatch::None;
  std::string matchedEntry; // the list's entry that named the signer
  std::string reason;       // why the signature was not trusted; empty when it was
};

// Verifies the Authenticode signature of a PE file: the image hash against the signed one,
// the signature over the signed attributes, the signer's chain to the trust store with the
// code-signing usage, and the publisher against the policy. A file that is unreadable, not
// a PE image, unsigned, damaged or hostile yields an untrusted verdict; nothing is thrown.
// An expired signer certificate fails unless an RFC 3161 timestamp of a trusted authority
// shows the signature was made while it was valid; legacy Authenticode counter-signatures
// are not evaluated.
[[nodiscard]] SignatureVerdict verifyCodeSignature(const std::string& path,
                                                   const TrustPolicy& policy);
[[nodiscard]] SignatureVerdict verifyCodeSignature(Stream& file, const TrustPolicy& policy);

} // namespace vakdune
