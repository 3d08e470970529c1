#pragma once

#include "net/Connection.h"

#include <memory>
#include <string>

namespace vakdune::net {

// Turns a connected plain connection into a secured one. The clients reach TLS only
// through this interface, so the network components link no TLS library: the program
// hands them the OpenSSL implementation (net/tls), and a client without one refuses
// secured addresses.
class TransportSecurity {
public:
  TransportSecurity() = default;
  TransportSecurity(const TransportSecurity&) = delete;
  TransportSecurity& operator=(const TransportSecurity&) = delete;
  virtual ~TransportSecurity() = default;

  // Runs the handshake as the client over `plain`, verifies the server's certificate
  // chain and that the certificate names `host` (a DNS name, or an IPv4/IPv6 address,
  // brackets allowed, checked against the IP addresses it names), and returns the secured
  // connection, which owns `plain`. `resumeSessionOf` is a secured connection whose
  // session the new one resumes (an FTP data connection resumes the control
  // connection's), or nullptr. The handshake's reads wait at most `limit` each. Raises
  // ETlsError naming the cause, or the socket error that broke the handshake.
  [[nodiscard]] virtual std::unique_ptr<Connection> secure(std::unique_ptr<Connection> plain,
                                                           const std::string& host,
                                                           const Connection* resumeSessionOf,
                                                           TimeLimit limit) = 0;
};

} // namespace vakdune::net
