#pragma once

#include "net/Url.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vakdune::net {

// An HTTP proxy: where it listens and whom to log in as (no user: no Proxy-Authorization).
struct ProxyServer {
  std::string host; // as written; an IPv6 address keeps its brackets
  uint16_t port = 1080;
  std::string user;
  std::string password;

  // "host:port", as messages name the proxy.
  [[nodiscard]] std::string authority() const { return host + ":" + std::to_string(port); }
};

// The value of an environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
[[nodiscard]] std::optional<std::string> processEnvironment(std::string_view name);

// The proxy address the environment names for a scheme, the way curl reads it:
// "<scheme>_proxy", then "<SCHEME>_PROXY" (never HTTP_PROXY, which a CGI program's
// caller can set through a "Proxy:" header), then all_proxy and ALL_PROXY. The first
// variable that is set decides; an empty one means no proxy.
[[nodiscard]] std::optional<std::string> environmentProxyFor(std::string_view scheme,
                                                             const EnvironmentLookup& lookup);
// no_proxy, else NO_PROXY; nothing when neither is set.
[[nodiscard]] std::optional<std::string> environmentNoProxy(const EnvironmentLookup& lookup);

// Whether a no_proxy list exempts the host. The list holds names and addresses separated
// by commas or blanks; "*" alone exempts every host. A name matches itself and every
// name below it (a leading dot is allowed and changes nothing), in any letter case; an
// IP address matches the same address, or a network written with "/bits". The host may
// be an IPv6 literal in brackets. Ports are not compared.
[[nodiscard]] bool noProxyMatches(std::string_view list, std::string_view host);

// Reads "host:port", "http://host:port/" or "http://user:password@host:port" (the
// user and password percent-decoded). A missing port is 1080. Raises EProxyError for
// another scheme, a missing host or a bad port.
[[nodiscard]] ProxyServer parseProxyAddress(std::string_view text);

// What the settings say about proxies. A setting that is given wins over the
// environment's word; an empty server leaves the choice to the environment.
struct ProxySettings {
  std::string server;                 // ProxyServer: the proxy for every scheme
  std::optional<std::string> noProxy; // NoProxy: replaces no_proxy when given
  std::string user;                   // ProxyUser: replaces the user of the address
};

// The proxy an address goes through, or none: the settings' server, else the
// environment's proxy for the address's scheme, unless the no_proxy list exempts the
// host. The password is the address's own; the caller adds the one of the password file.
[[nodiscard]] std::optional<ProxyServer> proxyFor(const Url& url, const ProxySettings& settings,
                                                  const EnvironmentLookup& lookup);

// "Proxy refused the connection: 407 Proxy Authentication Required" for the status line
// of a proxy's refusal.
[[nodiscard]] std::string proxyRefusalText(const std::string& statusLine);

} // namespace vakdune::net
