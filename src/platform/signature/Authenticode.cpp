#include "platform/signature/Authenticode.h"

#include "platform/FileStream.h"
#include "platform/Fingerprint.h"
#include "platform/LittleEndian.h"
#include "platform/signature/CertificateChain.h"
#include "platform/signature/PeImage.h"
#include "platform/signature/SignatureTexts.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <ctime>
#include <memory>
#include <optional>

namespace vakdune {

namespace {

using signature::BioChainPtr;
using signature::BioPtr;
using signature::OpenSslDeleter;
using signature::Rejected;
using signature::StorePtr;
using signature::X509StackPtr;
using DigestContextPtr = std::unique_ptr<EVP_MD_CTX, OpenSslDeleter<EVP_MD_CTX_free>>;
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, OpenSslDeleter<ASN1_OBJECT_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, OpenSslDeleter<PKCS7_free>>;
using TstInfoPtr = std::unique_ptr<TS_TST_INFO, OpenSslDeleter<TS_TST_INFO_free>>;
using TsVerifyContextPtr = std::unique_ptr<TS_VERIFY_CTX, OpenSslDeleter<TS_VERIFY_CTX_free>>;
using X509SigPtr = std::unique_ptr<X509_SIG, OpenSslDeleter<X509_SIG_free>>;
struct OpenSslStringDeleter {
  void operator()(unsigned char* text) const { OPENSSL_free(text); }
};

constexpr const char* kSpcIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kSpcPeImageDataOid = "1.3.6.1.4.1.311.2.1.15";
// Unsigned attribute of the signer holding an RFC 3161 timestamp token.
constexpr const char* kRfc3161TimestampOid = "1.3.6.1.4.1.311.3.3.1";
// Unsigned attribute of the signer holding a PKCS#9 counter-signature.
constexpr const char* kCounterSignatureOid = "1.2.840.113549.1.9.6";
// WIN_CERTIFICATE entries are aligned to eight bytes; the zeros that align the last one
// are the only bytes allowed after the signature.
constexpr size_t kCertificateAlignment = 8;

// WIN_CERTIFICATE: dwLength, wRevision, wCertificateType, then the certificate itself.
struct WinCertificateLayout {
  size_t length;
  size_t revision;
  size_t type;
};
constexpr WinCertificateLayout kWinCertFields{0, 4, 6};
constexpr uint32_t kWinCertHeaderSize = 8;
constexpr uint16_t kWinCertRevision2 = 0x0200;
constexpr uint16_t kWinCertTypePkcsSignedData = 0x0002;
// Real signatures, certificates and nested signatures included, stay far below this; a
// larger table is refused rather than read into memory.
constexpr uint32_t kMaxCertificateTableSize = 4 * 1024 * 1024;

[[nodiscard]] std::string oidText(const ASN1_OBJECT* object) {
  std::array<char, 128> text{};
  const int length = OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object, 1);
  if (length <= 0 || static_cast<size_t>(length) >= text.size()) {
    return {};
  }
  return {text.data(), static_cast<size_t>(length)};
}

// The certificate table must close the file: bytes after it would be covered neither by
// the image hash nor by the signature, so anyone could append to a signed file unnoticed.
std::vector<uint8_t> readCertificateTable(Stream& file, const PeImage& image) {
  const PeDataDirectory table = image.certificateTable();
  if (table.size == 0) {
    throw Rejected(std::string(signature::texts::kNotSigned));
  }
  if (uint64_t{table.address} + table.size != image.fileSize) {
    throw Rejected(std::string(signature::texts::kDataAfterCertificateTable));
  }
  if (table.size > kMaxCertificateTableSize) {
    throw Rejected(std::string(signature::texts::kCertificateTableTooLarge));
  }
  std::vector<uint8_t> bytes(table.size);
  file.seek(table.address);
  file.readExact(std::as_writable_bytes(std::span(bytes)));
  return bytes;
}

// The PKCS#7 SignedData of the table's first WIN_CERTIFICATE. Anything after that blob
// but the zeros of the entry's alignment is refused: a signature that tolerates extra
// bytes in its own table lets a signed file carry unsigned content.
Pkcs7Ptr parseSignedData(const std::vector<uint8_t>& table) {
  if (table.size() < kWinCertHeaderSize) {
    throw Rejected(std::string(signature::texts::kCertificateTableTooShort));
  }
  const std::span<const uint8_t> header(table);
  const uint32_t length = le::load32(header, kWinCertFields.length);
  if (length < kWinCertHeaderSize || length > table.size()) {
    throw Rejected(std::string(signature::texts::kEntryLengthMisfit));
  }
  if (le::load16(header, kWinCertFields.revision) != kWinCertRevision2 ||
      le::load16(header, kWinCertFields.type) != kWinCertTypePkcsSignedData) {
    throw Rejected(std::string(signature::texts::kEntryNotAuthenticode));
  }
  const unsigned char* cursor = table.data() + kWinCertHeaderSize;
  const long derLength = static_cast<long>(length - kWinCertHeaderSize);
  Pkcs7Ptr signedData(d2i_PKCS7(nullptr, &cursor, derLength));
  if (!signedData) {
    throw Rejected(std::string(signature::texts::kNotPkcs7));
  }
  const auto consumed = static_cast<size_t>(cursor - table.data());
  if (table.size() - consumed >= kCertificateAlignment ||
      !std::all_of(table.begin() + static_cast<ptrdiff_t>(consumed), table.end(),
                   [](uint8_t b) { return b == 0; })) {
    throw Rejected(std::string(signature::texts::kDataAfterSignature));
  }
  if (PKCS7_type_is_signed(signedData.get()) == 0 || signedData->d.sign == nullptr) {
    throw Rejected(std::string(signature::texts::kNotPkcs7SignedData));
  }
  return signedData;
}

// The signed content, SpcIndirectDataContent: the image data type and the image's digest.
struct IndirectData {
  // The content octets without the outer SEQUENCE's tag and length: what the
  // messageDigest attribute covers.
  const unsigned char* content = nullptr;
  long contentLength = 0;
  const EVP_MD* digestAlgorithm = nullptr;
  std::vector<uint8_t> digest;
};

// Reads one DER SEQUENCE header at cursor; returns its content length and moves the cursor
// onto the content.
long enterSequence(const unsigned char*& cursor, long available) {
  long length = 0;
  int tag = 0;
  int objectClass = 0;
  const int flags = ASN1_get_object(&cursor, &length, &tag, &objectClass, available);
  // 0x80: malformed or longer than available; 0x21: indefinite length, not DER.
  if ((flags & 0x80) != 0 || flags != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE ||
      objectClass != V_ASN1_UNIVERSAL) {
    throw Rejected(std::string(signature::texts::kContentMalformed));
  }
  return length;
}

void requirePeImageDataType(const unsigned char* cursor, long length) {
  const unsigned char* end = cursor + length;
  ObjectPtr type(d2i_ASN1_OBJECT(nullptr, &cursor, length));
  if (!type || cursor > end || oidText(type.get()) != kSpcPeImageDataOid) {
    throw Rejected(std::string(signature::texts::kContentNotPeImage));
  }
}

IndirectData parseIndirectData(const PKCS7& signedData) {
  const PKCS7* contentInfo = signedData.d.sign->contents;
  if (contentInfo == nullptr || contentInfo->type == nullptr ||
      oidText(contentInfo->type) != kSpcIndirectDataOid) {
    throw Rejected(std::string(signature::texts::kContentNotIndirectData));
  }
  const ASN1_TYPE* value = contentInfo->d.other;
  if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) {
    throw Rejected(std::string(signature::texts::kContentMissing));
  }
  const unsigned char* cursor = ASN1_STRING_get0_data(value->value.sequence);
  const long available = ASN1_STRING_length(value->value.sequence);

  IndirectData data;
  data.contentLength = enterSequence(cursor, available);
  data.content = cursor;
  const unsigned char* const contentEnd = cursor + data.contentLength;

  const long typeLength = enterSequence(cursor, contentEnd - cursor);
  requirePeImageDataType(cursor, typeLength);
  cursor += typeLength;

  X509SigPtr digestInfo(d2i_X509_SIG(nullptr, &cursor, contentEnd - cursor));
  if (!digestInfo || cursor != contentEnd) {
    throw Rejected(std::string(signature::texts::kContentDigestMalformed));
  }
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* digest = nullptr;
  X509_SIG_get0(digestInfo.get(), &algorithm, &digest);
  data.digestAlgorithm = signature::strongDigest(algorithm);
  if (data.digestAlgorithm == nullptr) {
    throw Rejected(std::string(signature::texts::kImageDigestTooWeak));
  }
  const unsigned char* digestBytes = ASN1_STRING_get0_data(digest);
  data.digest.assign(digestBytes, digestBytes + ASN1_STRING_length(digest));
  if (data.digest.size() != static_cast<size_t>(EVP_MD_get_size(data.digestAlgorithm))) {
    throw Rejected(std::string(signature::texts::kContentDigestLength));
  }
  return data;
}

void hashRange(Stream& file, EVP_MD_CTX* context, uint64_t begin, uint64_t end) {
  std::array<std::byte, size_t{64} * 1024> buffer{};
  file.seek(begin);
  for (uint64_t left = end - begin; left > 0;) {
    const size_t chunk = std::min<uint64_t>(left, buffer.size());
    file.readExact(std::span(buffer).first(chunk));
    EVP_DigestUpdate(context, buffer.data(), chunk);
    left -= chunk;
  }
}

// The Authenticode image hash: the whole file in order, leaving out the CheckSum field,
// the certificate table's directory entry and the certificate table, which closes the
// file. Hashing linearly rather than section by section also covers what lies between
// and after the sections, as the format asks for data past the last section.
std::vector<uint8_t> imageHash(Stream& file, const PeImage& image, const EVP_MD* algorithm) {
  const uint64_t entry = *image.certificateEntryOffset;
  const uint64_t tableStart = image.certificateTable().address;
  DigestContextPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1) {
    throw Rejected(std::string(signature::texts::kImageDigestFailed));
  }
  hashRange(file, context.get(), 0, image.checkSumOffset);
  hashRange(file, context.get(), image.checkSumOffset + 4, entry);
  hashRange(file, context.get(), entry + 8, tableStart);
  std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    throw Rejected(std::string(signature::texts::kImageDigestFailed));
  }
  digest.resize(length);
  return digest;
}

// Unsigned attributes are covered by no signature, so anyone can add them to a signed
// file; only the timestamps, which carry signatures of their own, are accepted. Anything
// else there (a nested signature, an arbitrary blob) would be content the publisher
// never signed.
void requireOnlyTimestampsUnsigned(const PKCS7_SIGNER_INFO& signer) {
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(signer.unauth_attr); ++i) {
    const std::string oid =
        oidText(X509_ATTRIBUTE_get0_object(sk_X509_ATTRIBUTE_value(signer.unauth_attr, i)));
    if (oid != kRfc3161TimestampOid && oid != kCounterSignatureOid) {
      throw Rejected(std::string(signature::texts::kUnsignedAttributeNotTimestamp));
    }
  }
}

// Authenticode allows exactly one signer and requires signed attributes whose content
// type names the indirect data (the messageDigest attribute is checked with the signature).
void requireSingleSignerWithAttributes(PKCS7* signedData) {
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(signedData);
  if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1) {
    throw Rejected(std::string(signature::texts::kNotOneSigner));
  }
  PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);
  if (signature::strongDigest(signer->digest_alg) == nullptr) {
    throw Rejected(std::string(signature::texts::kSignerDigestTooWeak));
  }
  requireOnlyTimestampsUnsigned(*signer);
  if (signer->auth_attr == nullptr || sk_X509_ATTRIBUTE_num(signer->auth_attr) == 0) {
    throw Rejected(std::string(signature::texts::kNoSignedAttributes));
  }
  const ASN1_TYPE* contentType = PKCS7_get_signed_attribute(signer, NID_pkcs9_contentType);
  if (contentType == nullptr || contentType->type != V_ASN1_OBJECT ||
      oidText(contentType->value.object) != kSpcIndirectDataOid) {
    throw Rejected(std::string(signature::texts::kContentTypeNotIndirectData));
  }
}

// Checks the signer's signature over the signed attributes, and through the messageDigest
// attribute over the indirect data. The chain is checked separately against our store.
X509* verifySignerSignature(PKCS7* signedData, const IndirectData& data) {
  requireSingleSignerWithAttributes(signedData);
  if (data.contentLength > INT_MAX) {
    throw Rejected(std::string(signature::texts::kContentTooLarge));
  }
  // PKCS7_verify copies a memory BIO into a temporary one, which OpenSSL 3.0 loses when
  // the signer's digest cannot be set up; a buffering filter in front avoids that copy.
  BioChainPtr content(BIO_new(BIO_f_buffer()));
  BioPtr memory(BIO_new_mem_buf(data.content, static_cast<int>(data.contentLength)));
  if (!content || !memory) {
    throw Rejected(std::string(signature::texts::kContentUnreadable));
  }
  BIO_push(content.get(), memory.release()); // the chain frees it from here on
  if (PKCS7_verify(signedData, nullptr, nullptr, content.get(), nullptr,
                   PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
    throw Rejected(std::string(signature::texts::kSignatureMismatchContent));
  }
  const X509StackPtr signers(PKCS7_get0_signers(signedData, nullptr, 0));
  if (!signers || sk_X509_num(signers.get()) != 1) {
    throw Rejected(std::string(signature::texts::kSignerCertificateMissing));
  }
  return sk_X509_value(signers.get(), 0); // owned by signedData
}

[[nodiscard]] const ASN1_TYPE* unsignedAttribute(const PKCS7_SIGNER_INFO& signer, const char* oid) {
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(signer.unauth_attr); ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(signer.unauth_attr, i);
    if (oidText(X509_ATTRIBUTE_get0_object(attribute)) == oid) {
      return X509_ATTRIBUTE_get0_type(attribute, 0);
    }
  }
  return nullptr;
}

[[nodiscard]] std::optional<std::vector<uint8_t>> digestOf(const X509_ALGOR* algorithm,
                                                           const ASN1_STRING* data) {
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  const int nid = OBJ_obj2nid(object);
  if (nid != NID_sha1 && nid != NID_sha256 && nid != NID_sha384 && nid != NID_sha512) {
    return std::nullopt;
  }
  std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(ASN1_STRING_get0_data(data), static_cast<size_t>(ASN1_STRING_length(data)),
                 digest.data(), &length, EVP_get_digestbynid(nid), nullptr) != 1) {
    return std::nullopt;
  }
  digest.resize(length);
  return digest;
}

// The time of an RFC 3161 timestamp over the signer's signature, when the token verifies:
// signed by an authority that chains to the store with the time-stamping usage, and
// stamping exactly this signature value. Anything else leaves the signature unstamped.
std::optional<std::time_t> timestampTime(const PKCS7_SIGNER_INFO& signer, X509_STORE* store) {
  const ASN1_TYPE* value = unsignedAttribute(signer, kRfc3161TimestampOid);
  if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) {
    return std::nullopt;
  }
  const unsigned char* der = ASN1_STRING_get0_data(value->value.sequence);
  const Pkcs7Ptr token(d2i_PKCS7(nullptr, &der, ASN1_STRING_length(value->value.sequence)));
  TsVerifyContextPtr context(TS_VERIFY_CTX_new());
  if (!token || !context || X509_STORE_up_ref(store) != 1) {
    return std::nullopt;
  }
  TS_VERIFY_CTX_set_store(context.get(), store); // the context owns the reference taken above
  TS_VERIFY_CTX_set_flags(context.get(), TS_VFY_SIGNATURE | TS_VFY_VERSION);
  if (TS_RESP_verify_token(context.get(), token.get()) != 1) {
    return std::nullopt;
  }
  const TstInfoPtr info(PKCS7_to_TS_TST_INFO(token.get()));
  if (!info) {
    return std::nullopt;
  }
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  const ASN1_OCTET_STRING* stamped = TS_MSG_IMPRINT_get_msg(imprint);
  const auto expected = digestOf(TS_MSG_IMPRINT_get_algo(imprint), signer.enc_digest);
  if (!expected || !std::equal(expected->begin(), expected->end(), ASN1_STRING_get0_data(stamped),
                               ASN1_STRING_get0_data(stamped) + ASN1_STRING_length(stamped))) {
    return std::nullopt;
  }
  std::tm when{};
  if (ASN1_TIME_to_tm(TS_TST_INFO_get_time(info.get()), &when) != 1) {
    return std::nullopt;
  }
  return timegm(&when);
}

// The signer must chain to a trusted root, carry the code-signing extended key usage, and
// be valid now; a CA on the way that restricts its usages must allow code signing. A
// certificate that has expired since still counts when a verified timestamp shows that
// the signature was made while the chain was valid.
void verifyChain(PKCS7* signedData, X509* signer, const TrustPolicy& policy) {
  const std::time_t now = policy.verificationTime.value_or(std::time(nullptr));
  // The store's verification moment also governs the timestamp authority's chain.
  const StorePtr store =
      signature::loadTrustStore(policy.caFile, signature::Roots::FileOrSystem, now);
  STACK_OF(X509)* carried = signedData->d.sign->cert;
  int error = signature::verifyChainAt(store.get(), signer, carried, now);
  if (error == X509_V_ERR_CERT_HAS_EXPIRED) {
    const PKCS7_SIGNER_INFO& signerInfo =
        *sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(signedData), 0);
    if (const auto stampedAt = timestampTime(signerInfo, store.get())) {
      error = signature::verifyChainAt(store.get(), signer, carried, *stampedAt);
    }
  }
  if (error != X509_V_OK) {
    throw Rejected(signature::chainErrorText(error));
  }
}

// The first entry of the given kind in the certificate's subject, as UTF-8.
[[nodiscard]] std::string subjectEntry(X509* certificate, int nid) {
  const X509_NAME* subject = X509_get_subject_name(certificate);
  const int index = X509_NAME_get_index_by_NID(subject, nid, -1);
  if (index < 0) {
    return {};
  }
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  const std::unique_ptr<unsigned char, OpenSslStringDeleter> owned(utf8);
  if (length < 0) {
    return {};
  }
  return {reinterpret_cast<const char*>(utf8), static_cast<size_t>(length)};
}

// A fingerprint entry names one certificate; a name entry any certificate of that subject.
PublisherMatch publisherMatch(const std::vector<std::string>& trusted,
                              const std::string& fingerprint, const std::string& commonName,
                              const std::string& organisation, std::string& matchedEntry) {
  PublisherMatch match = PublisherMatch::None;
  for (const std::string& entry : trusted) {
    if (sha256FingerprintNamed(entry) == fingerprint) {
      matchedEntry = entry;
      return PublisherMatch::Fingerprint;
    }
    if (match == PublisherMatch::None && !entry.empty() &&
        (entry == commonName || entry == organisation)) {
      matchedEntry = entry;
      match = PublisherMatch::Name;
    }
  }
  return match;
}

SignatureVerdict verifyOrThrow(Stream& file, const TrustPolicy& policy) {
  const PeImage image = PeImage::read(file);
  const std::vector<uint8_t> table = readCertificateTable(file, image);
  const Pkcs7Ptr signedData = parseSignedData(table);
  const IndirectData data = parseIndirectData(*signedData);
  if (imageHash(file, image, data.digestAlgorithm) != data.digest) {
    throw Rejected(std::string(signature::texts::kChangedAfterSigning));
  }
  X509* signer = verifySignerSignature(signedData.get(), data);
  verifyChain(signedData.get(), signer, policy);

  // A publisher is named by the SHA-256 fingerprint of the signer's certificate, or by the
  // common name or the organisation of its subject (the first entry of each), compared
  // exactly: a setting may list a product signer's CN or a company's O, and neither is
  // ever matched as a part of a name.
  const std::string commonName = subjectEntry(signer, NID_commonName);
  const std::string organisation = subjectEntry(signer, NID_organizationName);
  SignatureVerdict verdict;
  verdict.signatureValid = true;
  verdict.publisher = commonName.empty() ? organisation : commonName;
  verdict.fingerprint = signature::sha256Fingerprint(signer);
  verdict.match = publisherMatch(policy.trustedPublishers, verdict.fingerprint, commonName,
                                 organisation, verdict.matchedEntry);
  if (!policy.trustedPublishers.empty() && verdict.match == PublisherMatch::None) {
    verdict.reason = signature::texts::publisherNotTrusted(verdict.publisher,
                                                           fingerprintText(verdict.fingerprint));
    return verdict;
  }
  verdict.trusted = true;
  return verdict;
}

} // namespace

SignatureVerdict verifyCodeSignature(Stream& file, const TrustPolicy& policy) {
  SignatureVerdict verdict;
  ERR_clear_error();
  try {
    verdict = verifyOrThrow(file, policy);
  } catch (const Rejected& e) {
    verdict.reason = e.what();
  } catch (const EPeFormatError& e) {
    verdict.reason = std::string(signature::texts::kNotPeImage) + e.message();
  } catch (const Exception& e) {
    verdict.reason = e.message();
  } catch (const std::exception& e) {
    verdict.reason = e.what();
  }
  // OpenSSL's error queue is per thread; what our checks left there must not surface in
  // the next TLS or crypto call of this thread.
  ERR_clear_error();
  return verdict;
}

SignatureVerdict verifyCodeSignature(const std::string& path, const TrustPolicy& policy) {
  try {
    FileStream file(path, FileStream::Mode::OpenExisting, FileAccess::Read, FileShare::Read);
    return verifyCodeSignature(file, policy);
  } catch (const Exception& e) {
    SignatureVerdict verdict;
    verdict.reason = e.message();
    return verdict;
  }
}

} // namespace vakdune
