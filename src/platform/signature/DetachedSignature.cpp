#include "platform/signature/DetachedSignature.h"

#include "platform/Exception.h"
#include "platform/Fingerprint.h"
#include "platform/signature/CertificateChain.h"
#include "platform/signature/SignatureTexts.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>

namespace vakdune {

namespace {

using signature::BioPtr;
using signature::CmsPtr;
using signature::KeyPtr;
using signature::Rejected;
using signature::X509OwningStackPtr;
using signature::X509Ptr;

BioPtr memoryBio(std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    throw Rejected(std::string(signature::texts::kContentTooLarge));
  }
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) {
    throw Rejected(std::string(signature::texts::kContentUnreadable));
  }
  return bio;
}

// The whole file must be one DER SignedData without content of its own: bytes after it
// would be covered by nothing, and content inside it is not what the caller fetched.
CmsPtr parseDetachedSignedData(std::string_view signature) {
  if (signature.size() > kMaxDetachedSignatureSize) {
    throw Rejected(std::string(signature::texts::kSignatureTooLarge));
  }
  const auto* cursor = reinterpret_cast<const unsigned char*>(signature.data());
  const auto* const end = cursor + signature.size();
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(signature.size())));
  if (!cms || cursor != end) {
    throw Rejected(std::string(signature::texts::kNotCms));
  }
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
    throw Rejected(std::string(signature::texts::kNotCmsSignedData));
  }
  if (CMS_is_detached(cms.get()) != 1) {
    throw Rejected(std::string(signature::texts::kNotDetached));
  }
  return cms;
}

// Exactly one signer, with a strong digest and its certificate in the signature.
X509* soleSigner(CMS_ContentInfo* cms) {
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) != 1) {
    throw Rejected(std::string(signature::texts::kNotOneSigner));
  }
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  X509_ALGOR* digest = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digest, nullptr);
  if (digest == nullptr || signature::strongDigest(digest) == nullptr) {
    throw Rejected(std::string(signature::texts::kSignerDigestTooWeak));
  }
  X509* certificate = nullptr;
  if (CMS_set1_signers_certs(cms, nullptr, 0) < 0) {
    throw Rejected(std::string(signature::texts::kSignerCertificateNotFound));
  }
  CMS_SignerInfo_get0_algs(signer, nullptr, &certificate, nullptr, nullptr);
  if (certificate == nullptr) {
    throw Rejected(std::string(signature::texts::kSignerCertificateMissing));
  }
  return certificate; // owned by the signature
}

void verifySignatureOver(CMS_ContentInfo* cms, std::string_view content) {
  const BioPtr data = memoryBio(content);
  // CMS_verify copies content given as a memory BIO into a BIO of its own, which one of
  // its error paths never frees (found by fuzzing with malformed signatures); behind a
  // buffering filter the content is read where it is.
  const BioPtr buffered(BIO_new(BIO_f_buffer()));
  if (!buffered) {
    throw Rejected(std::string(signature::texts::kContentUnreadable));
  }
  BIO_push(buffered.get(), data.get());
  // The chain is checked below, against roots of our choosing and with our usages.
  const int verified = CMS_verify(cms, nullptr, nullptr, buffered.get(), nullptr,
                                  CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
  BIO_pop(buffered.get()); // each handle frees its own BIO
  if (verified != 1) {
    throw Rejected(std::string(signature::texts::kSignatureMismatchBytes));
  }
}

void verifyChain(CMS_ContentInfo* cms, X509* signer, const SignerPolicy& policy) {
  const std::time_t now = policy.verificationTime.value_or(std::time(nullptr));
  const signature::StorePtr store =
      signature::loadTrustStore(policy.caFile, signature::Roots::SystemAndFile, now);
  const X509OwningStackPtr carried(CMS_get1_certs(cms));
  const int error = signature::verifyChainAt(store.get(), signer, carried.get(), now);
  if (error != X509_V_OK) {
    throw Rejected(signature::chainErrorText(error));
  }
}

DetachedSignatureVerdict verifyOrThrow(std::string_view content, std::string_view signature,
                                       const SignerPolicy& policy) {
  const CmsPtr cms = parseDetachedSignedData(signature);
  X509* signer = soleSigner(cms.get());
  verifySignatureOver(cms.get(), content);
  DetachedSignatureVerdict verdict;
  verdict.signer = signature::sha256Fingerprint(signer);
  verifyChain(cms.get(), signer, policy);
  if (std::find(policy.signers.begin(), policy.signers.end(), verdict.signer) ==
      policy.signers.end()) {
    verdict.reason = signature::texts::signerNotListed(fingerprintText(verdict.signer));
    return verdict;
  }
  verdict.trusted = true;
  return verdict;
}

// The PEM reader asks nobody for a passphrase: an encrypted key cannot be read.
int noPassphrase(char* /*buffer*/, int /*size*/, int /*rwflag*/, void* /*data*/) {
  return -1;
}

BioPtr openFile(const std::string& path, std::string_view what) {
  BioPtr file(BIO_new_file(path.c_str(), "r"));
  if (!file) {
    throw Exception(signature::texts::cannotReadFile(what, path));
  }
  return file;
}

KeyPtr readKey(const std::string& path) {
  const BioPtr file = openFile(path, signature::texts::kSigningKey);
  KeyPtr key(PEM_read_bio_PrivateKey(file.get(), nullptr, noPassphrase, nullptr));
  if (!key) {
    throw Exception(signature::texts::keyNotPem(path));
  }
  return key;
}

X509Ptr readCertificate(const std::string& path) {
  const BioPtr file = openFile(path, signature::texts::kSigningCertificate);
  X509Ptr certificate(PEM_read_bio_X509(file.get(), nullptr, noPassphrase, nullptr));
  if (!certificate) {
    throw Exception(signature::texts::certificateNotPem(path));
  }
  return certificate;
}

X509OwningStackPtr readChain(const std::string& path) {
  X509OwningStackPtr chain(sk_X509_new_null());
  if (!chain) {
    throw Exception(std::string(signature::texts::kChainFileUnreadable));
  }
  if (path.empty()) {
    return chain;
  }
  const BioPtr file = openFile(path, signature::texts::kCertificateChain);
  while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, noPassphrase, nullptr)) {
    if (sk_X509_push(chain.get(), certificate) == 0) {
      X509_free(certificate);
      throw Exception(std::string(signature::texts::kChainFileUnreadable));
    }
  }
  ERR_clear_error(); // the end of the file ends the loop with an error on the queue
  if (sk_X509_num(chain.get()) == 0) {
    throw Exception(signature::texts::chainHoldsNoCertificate(path));
  }
  return chain;
}

// What the clients will check of the signer, checked before anything is published.
void requireUsableSigner(X509* certificate, EVP_PKEY* key) {
  if (X509_check_private_key(certificate, key) != 1) {
    throw Exception(std::string(signature::texts::kKeyNotOfCertificate));
  }
  if (X509_cmp_current_time(X509_get0_notBefore(certificate)) >= 0 ||
      X509_cmp_current_time(X509_get0_notAfter(certificate)) <= 0) {
    throw Exception(std::string(signature::texts::kCertificateNotValidNow));
  }
  if ((X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) == 0 ||
      (X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN) == 0) {
    throw Exception(std::string(signature::texts::kCertificateLacksCodeSigning));
  }
}

std::string signOrThrow(std::string_view content, const SigningIdentity& identity) {
  const KeyPtr key = readKey(identity.keyFile);
  const X509Ptr certificate = readCertificate(identity.certificateFile);
  const X509OwningStackPtr chain = readChain(identity.chainFile);
  requireUsableSigner(certificate.get(), key.get());
  const BioPtr data = memoryBio(content);
  const CmsPtr cms(
      CMS_sign(certificate.get(), key.get(), chain.get(), data.get(), CMS_DETACHED | CMS_BINARY));
  if (!cms) {
    throw Exception(std::string(signature::texts::kCannotSign));
  }
  const int length = i2d_CMS_ContentInfo(cms.get(), nullptr);
  std::string der(static_cast<size_t>(std::max(length, 0)), '\0');
  auto* cursor = reinterpret_cast<unsigned char*>(der.data());
  if (length <= 0 || i2d_CMS_ContentInfo(cms.get(), &cursor) != length) {
    throw Exception(std::string(signature::texts::kCannotSign));
  }
  return der;
}

} // namespace

DetachedSignatureVerdict verifyDetachedSignature(std::string_view content,
                                                 std::string_view signature,
                                                 const SignerPolicy& policy) {
  DetachedSignatureVerdict verdict;
  ERR_clear_error();
  try {
    verdict = verifyOrThrow(content, signature, policy);
  } catch (const std::exception& e) {
    verdict.trusted = false;
    verdict.reason = e.what();
  }
  // OpenSSL's error queue is per thread; what our checks left there must not surface in
  // the next TLS or crypto call of this thread.
  ERR_clear_error();
  return verdict;
}

std::string signDetached(std::string_view content, const SigningIdentity& identity) {
  ERR_clear_error();
  try {
    std::string der = signOrThrow(content, identity);
    ERR_clear_error();
    return der;
  } catch (...) {
    ERR_clear_error();
    throw;
  }
}

} // namespace vakdune
