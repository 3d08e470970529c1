#pragma once

#include "net/Url.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vakdune::net {

using CookieClock = std::chrono::system_clock;

// One cookie as an answer set it, with the address scope it applies to.
struct Cookie {
  std::string name;
  std::string value;
  std::string domain; // lower-cased, without a leading dot
  std::string path;
  bool hostOnly = true; // sent only to exactly `domain`, not to its sub-domains
  bool secure = false;
  bool persistent = false;
  CookieClock::time_point expiry = CookieClock::time_point::max();
};

// Reads one "Set-Cookie" value received from `url`. None when the value is not a
// cookie or names a domain that the answering host does not belong to.
[[nodiscard]] std::optional<Cookie> parseSetCookie(const std::string& setCookie, const Url& url,
                                                   CookieClock::time_point now);

// A cookie date ("Wed, 21 Oct 2015 07:28:00 GMT" and the looser forms servers send).
[[nodiscard]] std::optional<CookieClock::time_point> parseCookieDate(const std::string& text);

// Scope rules of cookies.
[[nodiscard]] bool domainMatches(const std::string& host, const std::string& domain);
[[nodiscard]] bool pathMatches(const std::string& requestPath, const std::string& cookiePath);
// The path a cookie gets when its answer names none: the request's folder.
[[nodiscard]] std::string defaultCookiePath(const std::string& requestPath);
// The path part of a request target, without its query.
[[nodiscard]] std::string requestPathOf(const std::string& target);
[[nodiscard]] std::string canonicalHost(const std::string& host);

} // namespace vakdune::net
