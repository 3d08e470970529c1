#pragma once

#include "net/ProxyRules.h"
#include "net/Url.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vakdune::net {

// The request settings of the HTTP client. The range fields persist from one request to
// the next and are sent with HEAD and GET alike.
struct THttpRequest {
  std::string UserAgent = "Mozilla/3.0 (compatible; Vakdune)";
  std::string Accept = "text/html, */*";
  std::string ContentType = "text/html";
  int64_t ContentLength = -1; // below 0: no "Content-Length" line
  uint64_t ContentRangeStart = 0;
  uint64_t ContentRangeEnd = 0;
  // Sent as "If-Range" together with a range: the server sends the range only while the
  // file still has this ETag or date, and the whole file otherwise.
  std::string IfRange;
  bool BasicAuthentication = false;
  // Sent as "Cache-Control" when not empty: "no-cache" makes every cache on the way ask
  // the server whether its copy is still the current one.
  std::string CacheControl;
};

// The "Range" value for a start and end, or none when both are 0.
[[nodiscard]] std::optional<std::string> rangeHeaderValue(uint64_t start, uint64_t end);

// The whole request head, ready to send in one piece: request line, header lines in
// their fixed order, empty line. `cookies` is the "Cookie" value (empty: no line). Sent
// to a proxy (`proxy` given), the request names the whole address and carries the
// proxy's credentials when it has a user.
[[nodiscard]] std::string buildRequestHead(const std::string& method, const Url& url,
                                           const THttpRequest& request, const std::string& cookies,
                                           const ProxyServer* proxy = nullptr);
// The request that asks a proxy for a tunnel to the address's host and port.
[[nodiscard]] std::string buildConnectHead(const Url& url, const THttpRequest& request,
                                           const ProxyServer& proxy);
// The address as a proxy takes it: scheme, host, the port when the address names one,
// path and query. Only an ftp address keeps its user and password, which are the FTP
// server's login the proxy must make.
[[nodiscard]] std::string absoluteTarget(const Url& url);

} // namespace vakdune::net
