#pragma once

#include <cstdint>
#include <string>

namespace vakdune::net {

// The parts of an address such as "http://user:pass@host:8080/dir/file.zip?x=1#top" that
// the clients need. The request target keeps the path and query as written; the
// fragment never leaves the program.
struct Url {
  std::string scheme;    // lower-cased, without "://"
  std::string user;      // empty when the address names none
  std::string password;  // empty when the address names none
  std::string host;      // as written; an IPv6 address keeps its brackets
  uint16_t port = 0;     // 0 when the address names none
  bool portValid = true; // false when the port text is not a number from 1 to 65535
  std::string target;    // path and query, "/" when the address has no path

  [[nodiscard]] uint16_t portOr(uint16_t defaultPort) const { return port ? port : defaultPort; }
  // An https address goes over TLS.
  [[nodiscard]] bool isHttps() const { return scheme == "https"; }
  // The HTTP port when the address names none: 443 for https, 80 otherwise.
  [[nodiscard]] uint16_t defaultHttpPort() const { return isHttps() ? 443 : 80; }
};

// Splits an address. Backslashes count as "/" (addresses typed from Windows habits),
// a missing scheme is taken as none, and nothing is decoded.
[[nodiscard]] Url splitUrl(const std::string& address);

} // namespace vakdune::net
