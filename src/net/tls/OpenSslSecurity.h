#pragma once

#include "net/TransportSecurity.h"
#include "net/tls/OpenSslHandles.h"

#include <string>
#include <utility>

namespace vakdune::net::tls {

// TLS 1.2 or later through OpenSSL: the server's chain is verified against the system
// trust store and, when given, a PEM file of further trusted roots (for a private
// mirror); the host is checked against the certificate's names (DNS names, or its IP
// addresses for a numeric host); a host name goes out as SNI.
class OpenSslSecurity final : public TransportSecurity {
public:
  // The CA file is read with the first connection, so that a file that cannot be read
  // fails that connection (ETlsError naming the file) rather than the program's start.
  explicit OpenSslSecurity(std::string caFile = {}) : caFile_(std::move(caFile)) {}

  [[nodiscard]] std::unique_ptr<Connection> secure(std::unique_ptr<Connection> plain,
                                                   const std::string& host,
                                                   const Connection* resumeSessionOf,
                                                   TimeLimit limit) override;

private:
  [[nodiscard]] SSL_CTX* context();
  [[nodiscard]] SslPtr newSsl(const std::string& host, const Connection* resumeSessionOf);

  std::string caFile_;
  SslContextPtr context_; // made by the first connection
};

} // namespace vakdune::net::tls
