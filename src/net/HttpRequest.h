#pragma once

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
};

// The "Range" value for a start and end, or none when both are 0.
[[nodiscard]] std::optional<std::string> rangeHeaderValue(uint64_t start, uint64_t end);

// The whole request head, ready to send in one piece: request line, header lines in
// their fixed order, empty line. `cookies` is the "Cookie" value (empty: no line).
[[nodiscard]] std::string buildRequestHead(const std::string& method, const Url& url,
                                           const THttpRequest& request, const std::string& cookies);

} // namespace vakdune::net
