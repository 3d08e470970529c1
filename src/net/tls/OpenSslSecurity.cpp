#include "net/tls/OpenSslSecurity.h"

#include "net/NetErrors.h"
#include "net/NetTexts.h"
#include "net/tls/TlsConnection.h"
#include "net/tls/TlsFailure.h"

#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

namespace vakdune::net::tls {

namespace {

// How much one read of the socket may take in, several TLS records at once.
constexpr size_t kReadAheadBytes = size_t{256} * 1024;

// A host as the certificate check takes it: an IPv6 address without its brackets.
std::string bareHost(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

bool isIpAddress(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

[[noreturn]] void throwSetupFailure() {
  throw ETlsError(texts::withValue(texts::kTlsHandshakeFailed, handshakeFailureCause(nullptr)));
}

} // namespace

SSL_CTX* OpenSslSecurity::context() {
  if (context_) {
    return context_.get();
  }
  SslContextPtr made(SSL_CTX_new(TLS_client_method()));
  if (!made || SSL_CTX_set_min_proto_version(made.get(), TLS1_2_VERSION) != 1) {
    throwSetupFailure();
  }
  SSL_CTX_set_verify(made.get(), SSL_VERIFY_PEER, nullptr);
  // The system store may be missing altogether; the CA file alone then decides.
  (void)SSL_CTX_set_default_verify_paths(made.get());
  if (!caFile_.empty() &&
      SSL_CTX_load_verify_locations(made.get(), caFile_.c_str(), nullptr) != 1) {
    clearErrorQueue();
    throw ETlsError(texts::withValue(texts::kTlsCaFileUnreadable, caFile_));
  }
  // Records are read as they come, many at a time, instead of header and body apart.
  SSL_CTX_set_read_ahead(made.get(), 1);
  SSL_CTX_set_default_read_buffer_len(made.get(), kReadAheadBytes);
  // Sessions are resumed only where a client asks for it (FTP data connections).
  SSL_CTX_set_session_cache_mode(made.get(), SSL_SESS_CACHE_OFF);
  clearErrorQueue();
  context_ = std::move(made);
  return context_.get();
}

SslPtr OpenSslSecurity::newSsl(const std::string& host, const Connection* resumeSessionOf) {
  SslPtr ssl(SSL_new(context()));
  if (!ssl) {
    throwSetupFailure();
  }
  const std::string name = bareHost(host);
  X509_VERIFY_PARAM* check = SSL_get0_param(ssl.get());
  if (isIpAddress(name)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(check, name.c_str()) != 1) {
      throwSetupFailure();
    }
  } else {
    // Only a subjectAltName names the host, as browsers require: a certificate without a
    // matching one does not match through its common name.
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS |
                                               X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    if (X509_VERIFY_PARAM_set1_host(check, name.c_str(), name.size()) != 1 ||
        SSL_set_tlsext_host_name(ssl.get(), name.c_str()) != 1) {
      throwSetupFailure();
    }
  }
  if (const auto* earlier = dynamic_cast<const TlsConnection*>(resumeSessionOf)) {
    const SslSessionPtr session = earlier->session();
    if (session) {
      (void)SSL_set_session(ssl.get(), session.get());
    }
  }
  return ssl;
}

std::unique_ptr<Connection> OpenSslSecurity::secure(std::unique_ptr<Connection> plain,
                                                    const std::string& host,
                                                    const Connection* resumeSessionOf,
                                                    TimeLimit limit) {
  auto secured = std::make_unique<TlsConnection>(std::move(plain), newSsl(host, resumeSessionOf));
  secured->handshake(limit);
  return secured;
}

} // namespace vakdune::net::tls
