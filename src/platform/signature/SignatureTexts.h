#pragma once

#include <string>
#include <string_view>

// Why a signature is refused, and why the signing mirror cannot sign, each written once.
// A package's reason follows "the package's signature is not trusted: ", a descriptor's
// "its signature is not trusted: "; the mirror's texts end its run before anything is fetched.
namespace vakdune::signature::texts {

// A package's Authenticode signature: the certificate table and the structure in it.
inline constexpr std::string_view kNotSigned = "the file is not signed";
inline constexpr std::string_view kDataAfterCertificateTable = "data follows the certificate table";
inline constexpr std::string_view kCertificateTableTooLarge = "the certificate table is too large";
inline constexpr std::string_view kCertificateTableTooShort = "the certificate table is too short";
inline constexpr std::string_view kEntryLengthMisfit =
    "the certificate entry's length does not fit its table";
inline constexpr std::string_view kEntryNotAuthenticode =
    "the certificate entry is not an Authenticode signature";
inline constexpr std::string_view kNotPkcs7 = "the signature is not a valid PKCS#7 structure";
inline constexpr std::string_view kDataAfterSignature =
    "data follows the signature in the certificate table";
inline constexpr std::string_view kNotPkcs7SignedData = "the signature is not PKCS#7 SignedData";

// What the package's signature signs.
inline constexpr std::string_view kContentMalformed = "the signed content is malformed";
inline constexpr std::string_view kContentNotPeImage =
    "the signed content does not describe a PE image";
inline constexpr std::string_view kContentNotIndirectData =
    "the signed content is not Authenticode indirect data";
inline constexpr std::string_view kContentMissing = "the signed content is missing";
inline constexpr std::string_view kContentDigestMalformed =
    "the signed content's digest is malformed";
inline constexpr std::string_view kImageDigestTooWeak =
    "the image digest algorithm is not SHA-256 or stronger";
inline constexpr std::string_view kContentDigestLength =
    "the signed content's digest has the wrong length";
inline constexpr std::string_view kImageDigestFailed = "the image digest cannot be computed";
inline constexpr std::string_view kUnsignedAttributeNotTimestamp =
    "the signature carries an unsigned attribute that is not a timestamp";
inline constexpr std::string_view kNoSignedAttributes = "the signature has no signed attributes";
inline constexpr std::string_view kContentTypeNotIndirectData =
    "the signed content type is not Authenticode indirect data";
inline constexpr std::string_view kSignatureMismatchContent =
    "the signature does not match the signed content";
inline constexpr std::string_view kChangedAfterSigning = "the file was changed after it was signed";

// "the publisher "Vendor" (certificate AB:CD:…) is not trusted"
inline std::string publisherNotTrusted(std::string_view publisher, std::string_view fingerprint) {
  return "the publisher \"" + std::string(publisher) + "\" (certificate " +
         std::string(fingerprint) + ") is not trusted";
}

// A package that is no PE image: this prefix, then the reader's reason below.
inline constexpr std::string_view kNotPeImage = "not a PE image: ";
inline constexpr std::string_view kPeTooShort = "file too short for a DOS header";
inline constexpr std::string_view kPeNoMz = "no MZ signature";
inline constexpr std::string_view kPeNoPeSignature = "no PE signature";
inline constexpr std::string_view kPeTooManySections = "too many sections";
inline constexpr std::string_view kPeUnknownMagic = "unknown optional header magic";
inline constexpr std::string_view kPeOptionalHeaderTooShort = "optional header too short";
inline constexpr std::string_view kPeHeadersPastEnd = "headers extend past the end of the file";
inline constexpr std::string_view kPeDirectoriesExceedHeader =
    "data directories exceed the optional header";
inline constexpr std::string_view kPeCertificateTableOverlaps =
    "certificate table overlaps the headers";
// "COFF header lies outside the file" (the part varies).
inline std::string liesOutsideFile(std::string_view part) {
  return std::string(part) + " lies outside the file";
}

// Both kinds of signature: the signer.
inline constexpr std::string_view kContentTooLarge = "the signed content is too large";
inline constexpr std::string_view kContentUnreadable = "the signed content cannot be read";
inline constexpr std::string_view kNotOneSigner = "the signature must have exactly one signer";
inline constexpr std::string_view kSignerDigestTooWeak =
    "the signer's digest algorithm is not SHA-256 or stronger";
inline constexpr std::string_view kSignerCertificateMissing = "the signer's certificate is missing";

// The signer's certificate chain.
inline constexpr std::string_view kNoDigitalSignatureUsage =
    "the signer's certificate does not allow digital signatures";
inline constexpr std::string_view kNoCodeSigningUsage =
    "the certificate chain does not allow code signing";
inline constexpr std::string_view kTrustStoreUnloadable = "the trust store cannot be loaded";
inline constexpr std::string_view kChainUncheckable = "the certificate chain cannot be checked";
inline constexpr std::string_view kSignerCertificateUnreadable =
    "the signer's certificate cannot be read";
// "certificate chain: " + OpenSSL's words for the verification error.
inline constexpr std::string_view kChainError = "certificate chain: ";

// A descriptor's detached signature.
inline constexpr std::string_view kSignatureTooLarge = "the signature is larger than 64 KiB";
inline constexpr std::string_view kNotCms = "the signature is not a CMS structure in DER";
inline constexpr std::string_view kNotCmsSignedData = "the signature is not CMS SignedData";
inline constexpr std::string_view kNotDetached = "the signature is not detached from the content";
inline constexpr std::string_view kSignerCertificateNotFound =
    "the signer's certificate cannot be found";
inline constexpr std::string_view kSignatureMismatchBytes =
    "the signature does not match the signed bytes";
// "the signer's certificate AB:CD:… is not in UpdateSigners"
inline std::string signerNotListed(std::string_view fingerprint) {
  return "the signer's certificate " + std::string(fingerprint) + " is not in UpdateSigners";
}

// The signing mirror's key, certificate and chain (vakdune-update --mirror).
// "Cannot read the signing key "…"." (also the certificate and the chain).
inline constexpr std::string_view kSigningKey = "signing key";
inline constexpr std::string_view kSigningCertificate = "signing certificate";
inline constexpr std::string_view kCertificateChain = "certificate chain";
inline std::string cannotReadFile(std::string_view what, std::string_view path) {
  return "Cannot read the " + std::string(what) + " \"" + std::string(path) + "\".";
}
inline std::string keyNotPem(std::string_view path) {
  return "The signing key \"" + std::string(path) + "\" is not an unencrypted private key in PEM.";
}
inline std::string certificateNotPem(std::string_view path) {
  return "The signing certificate \"" + std::string(path) + "\" is not a certificate in PEM.";
}
inline std::string chainHoldsNoCertificate(std::string_view path) {
  return "The certificate chain \"" + std::string(path) + "\" holds no certificate in PEM.";
}
inline constexpr std::string_view kChainFileUnreadable = "The certificate chain cannot be read.";
inline constexpr std::string_view kKeyNotOfCertificate =
    "The signing key does not belong to the signing certificate.";
inline constexpr std::string_view kCertificateNotValidNow =
    "The signing certificate is not valid now.";
inline constexpr std::string_view kCertificateLacksCodeSigning =
    "The signing certificate does not name the code-signing usage "
    "(extendedKeyUsage=codeSigning); clients refuse its signatures.";
inline constexpr std::string_view kCannotSign = "The update descriptor cannot be signed.";

// OpenSSL's digest failed.
inline constexpr std::string_view kDigestFailed = "The SHA-256 digest cannot be computed.";

} // namespace vakdune::signature::texts
