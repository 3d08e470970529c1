#pragma once

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vakdune::test {

// A real nginx on a loopback address (127.0.0.1 or ::1) and a free port, unprivileged
// and in the foreground, with its configuration, logs, temporary folders and document
// root in a temporary folder. The constructor returns once it accepts connections, or
// raises.
class NginxServer {
public:
  // HTTPS instead of HTTP: the server's certificate and key (PEM files), the protocol
  // versions it offers and, when given, its cipher list.
  struct Tls {
    std::string certificateFile;
    std::string keyFile;
    std::string protocols = "TLSv1.2 TLSv1.3";
    std::string ciphers;

    // The good certificate the test CA issued for the loopback addresses, which a client
    // trusts with TlsCaFile (or --ca-file) naming the test CA.
    [[nodiscard]] static Tls issuedByTheTestCa();
  };

  // `serverDirectives` go into the server block as they are (locations, redirects). Files
  // under /chunked/ are always sent in chunks.
  explicit NginxServer(std::string loopback = "127.0.0.1",
                       const std::optional<Tls>& tls = std::nullopt,
                       const std::string& serverDirectives = {});
  // HTTPS on 127.0.0.1.
  explicit NginxServer(Tls tls, const std::string& serverDirectives = {})
      : NginxServer("127.0.0.1", std::move(tls), serverDirectives) {}

  [[nodiscard]] uint16_t port() const noexcept { return port_; }
  // "127.0.0.1:PORT" or "[::1]:PORT".
  [[nodiscard]] std::string authority() const;
  // "http://" (with TLS "https://") + authority + path.
  [[nodiscard]] std::string url(const std::string& path) const;
  // Writes a file of the document root, making its folders.
  void put(const std::string& name, const std::string& bytes) const;
  // The path of a file of the document root. An address with "?slow=1" gets the file at
  // 256 KiB/s.
  [[nodiscard]] std::string path(const std::string& name) const;
  // The access log: one line per answered request, "CONNECTION REQUEST-NUMBER METHOD
  // STATUS RANGE", so tests can see which requests shared a connection.
  [[nodiscard]] std::string accessLog() const;

private:
  TempFolder folder_{"nginx"};
  std::string loopback_;
  uint16_t port_ = 0;
  bool secure_ = false;
  std::unique_ptr<ChildProcess> process_;
};

} // namespace vakdune::test
