/*
 * Builds HTTP request heads as text. Each header goes through addHeader, which drops a line whose
 * value is empty, and the head closes with an empty line. A request sent through a proxy names the
 * absolute address and carries Proxy-Authorization; that line and the Basic Authorization line are
 * encoded with the Base64 helper here.
 */
#include "net/HttpRequest.h"

#include <array>

namespace vakdune::net {

namespace {

constexpr const char* kLineEnd = "\r\n";

// Standard Base64 with '=' padding: each 3 bytes form a 24-bit group, cut into four 6-bit indexes.
// Example: "ab" gives group 0x616200, indexes 24, 22 and 8 plus one pad, so the result is "YWI=".
std::string base64(const std::string& text) {
  // 65 entries: the 64 letters plus the literal's terminating null.
  static constexpr std::array<char, 65> kAlphabet{
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"};
  std::string out;
  out.reserve((text.size() + 2) / 3 * 4);
  for (size_t i = 0; i < text.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(text[i]) << 16;
    if (i + 1 < text.size()) {
      group |= static_cast<uint8_t>(text[i + 1]) << 8;
    }
    if (i + 2 < text.size()) {
      group |= static_cast<uint8_t>(text[i + 2]);
    }
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < text.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < text.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

void addHeader(std::string& head, const char* name, const std::string& value) {
  // An empty value means "not set"; this is how Range, Cookie and the other optional lines are
  // left out.
  if (value.empty()) {
    return;
  }
  head.append(name).append(": ").append(value).append(kLineEnd);
}

std::string hostHeaderValue(const Url& url) {
  // The port is omitted when it is the default, giving "h"; otherwise the value is "h:8080".
  const uint16_t port = url.portOr(url.defaultHttpPort());
  return port == url.defaultHttpPort() ? url.host : url.host + ":" + std::to_string(port);
}

void addProxyAuthorization(std::string& head, const ProxyServer* proxy) {
  if (proxy != nullptr && !proxy->user.empty()) {
    addHeader(head, "Proxy-Authorization", "Basic " + base64(proxy->user + ":" + proxy->password));
  }
}

} // namespace

std::string absoluteTarget(const Url& url) {
  std::string target = url.scheme + "://";
  if (url.scheme == "ftp" && !url.user.empty()) {
    target += url.user + (url.password.empty() ? "" : ":" + url.password) + "@";
  }
  target += url.host;
  // Only an explicit port is written; 0 means the address named none.
  if (url.port != 0) {
    target += ":" + std::to_string(url.port);
  }
  return target + url.target;
}

std::string buildConnectHead(const Url& url, const THttpRequest& request,
                             const ProxyServer& proxy) {
  // The authority always carries a port, the default one when the address has none.
  const std::string authority = url.host + ":" + std::to_string(url.portOr(url.defaultHttpPort()));
  std::string head = "CONNECT " + authority + " HTTP/1.1" + kLineEnd;
  addHeader(head, "Host", authority);
  addHeader(head, "User-Agent", request.UserAgent);
  addProxyAuthorization(head, &proxy);
  head += kLineEnd;
  return head;
}

std::optional<std::string> rangeHeaderValue(uint64_t start, uint64_t end) {
  // Examples: (100, 0) gives "bytes=100-", and (0, 499) gives "bytes=0-499".
  if (start == 0 && end == 0) {
    return std::nullopt;
  }
  std::string value = "bytes=" + std::to_string(start) + "-";
  if (end != 0) {
    value += std::to_string(end);
  }
  return value;
}

std::string buildRequestHead(const std::string& method, const Url& url, const THttpRequest& request,
                             const std::string& cookies, const ProxyServer* proxy) {
  const std::string target = proxy != nullptr ? absoluteTarget(url) : url.target;
  std::string head = method + " " + target + " HTTP/1.1" + kLineEnd;
  addHeader(head, "Content-Type", request.ContentType);
  // A length of 0 still sends "Content-Length: 0"; only negative values leave the line out.
  if (request.ContentLength >= 0) {
    addHeader(head, "Content-Length", std::to_string(request.ContentLength));
  }
  addHeader(head, "Host", hostHeaderValue(url));
  addHeader(head, "Accept", request.Accept);
  addHeader(head, "User-Agent", request.UserAgent);
  // Credentials of the address travel only when asked for; by default they stay local.
  if (request.BasicAuthentication && !url.user.empty()) {
    addHeader(head, "Authorization", "Basic " + base64(url.user + ":" + url.password));
  }
  const std::optional<std::string> range =
      rangeHeaderValue(request.ContentRangeStart, request.ContentRangeEnd);
  addHeader(head, "Range", range.value_or(""));
  // If-Range only qualifies a range, so it is sent only when a Range line is.
  if (range) {
    addHeader(head, "If-Range", request.IfRange);
  }
  addHeader(head, "Cookie", cookies);
  addHeader(head, "Cache-Control", request.CacheControl);
  addProxyAuthorization(head, proxy);
  head += kLineEnd;
  return head;
}

} // namespace vakdune::net
