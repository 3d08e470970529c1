/*
 * Applies the signing rules to a fetched descriptor in a fixed order: a signature is there, its
 * signer is trusted, [Signed] is complete, and it has not expired. The first failing step gives
 * the refusal text, and only a descriptor that passes every step gets SignatureVerified set.
 */
#include "app/descriptor/DescriptorAuthentication.h"

#include "app/AppTexts.h"
#include "app/descriptor/SignedSection.h"

namespace vakdune::app {

std::optional<std::string> refusalOfSignedDescriptor(UpdateInfo& info, std::string_view descriptor,
                                                     const std::optional<std::string>& signature,
                                                     const SignerPolicy& policy, std::time_t now) {
  if (!signature) {
    return std::string(texts::kDescriptorNotSigned);
  }
  const DetachedSignatureVerdict verdict = verifyDetachedSignature(descriptor, *signature, policy);
  if (!verdict.trusted) {
    return std::string(texts::kSignatureNotTrusted) + verdict.reason;
  }
  if (const std::string key = RefusedSignedKey(info); !key.empty()) {
    return std::string(texts::kSignedKeyMissingPrefix) + key +
           std::string(texts::kSignedKeyMissingSuffix);
  }
  // The dereference relies on RefusedSignedKey having already refused an Expires that does not
  // parse, so this order must stay. An expiry equal to now already counts as expired.
  if (*ParseUtcTime(info.Signed.Expires) <= now) {
    return std::string(texts::kDescriptorExpiredPrefix) + info.Signed.Expires +
           std::string(texts::kDescriptorExpiredSuffix);
  }
  info.SignatureVerified = true;
  return std::nullopt;
}

} // namespace vakdune::app
