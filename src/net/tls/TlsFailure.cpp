#include "net/tls/TlsFailure.h"

#include "net/NetTexts.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

namespace vakdune::net::tls {

std::string certificateFailureCause(long verifyResult) {
  switch (verifyResult) {
  case X509_V_ERR_CERT_HAS_EXPIRED: return std::string(texts::kTlsCertificateExpired);
  case X509_V_ERR_CERT_NOT_YET_VALID: return std::string(texts::kTlsCertificateNotYetValid);
  case X509_V_ERR_HOSTNAME_MISMATCH:
  case X509_V_ERR_IP_ADDRESS_MISMATCH: return std::string(texts::kTlsHostNameMismatch);
  case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
  case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return std::string(texts::kTlsSelfSigned);
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
  case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
  case X509_V_ERR_CERT_UNTRUSTED: return std::string(texts::kTlsUntrustedIssuer);
  default: return X509_verify_cert_error_string(verifyResult);
  }
}

namespace {

bool isProtocolVersionFailure(unsigned long error) {
  if (ERR_GET_LIB(error) != ERR_LIB_SSL) {
    return false;
  }
  switch (ERR_GET_REASON(error)) {
  case SSL_R_UNSUPPORTED_PROTOCOL:
  case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
  case SSL_R_NO_PROTOCOLS_AVAILABLE:
  case SSL_R_WRONG_SSL_VERSION: return true;
  default: return false;
  }
}

} // namespace

std::string handshakeFailureCause(const SSL* ssl) {
  const long verifyResult = ssl != nullptr ? SSL_get_verify_result(ssl) : X509_V_OK;
  const unsigned long error = ERR_peek_error();
  clearErrorQueue();
  if (verifyResult != X509_V_OK) {
    return certificateFailureCause(verifyResult);
  }
  if (isProtocolVersionFailure(error)) {
    return std::string(texts::kTlsProtocolVersion);
  }
  if (error != 0) {
    if (const char* reason = ERR_reason_error_string(error)) {
      return reason;
    }
  }
  return "unknown error";
}

void clearErrorQueue() noexcept {
  ERR_clear_error();
}

} // namespace vakdune::net::tls
