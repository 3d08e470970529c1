/*
 * Parses Set-Cookie values into Cookie records and supplies the domain and path scope rules.
 * parseSetCookie splits the name=value pair from the semicolon-separated attributes. Each
 * attribute goes to applyAttribute, which updates the cookie and flags a Domain the host does not
 * belong to; the default path is filled in afterwards. Expires values go through parseCookieDate,
 * which cuts the text into tokens and fills time, day, month and year from the first tokens that
 * fit each, in any order.
 */
#include "net/Cookie.h"

#include "net/HttpResponse.h"
#include "platform/CodePage.h"
#include "platform/WholeNumber.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <ctime>
#include <vector>

namespace vakdune::net {

namespace {

bool isIpAddress(const std::string& host) {
  if (host.find(':') != std::string::npos) {
    return true; // IPv6, with or without brackets
  }
  return !host.empty() && std::all_of(host.begin(), host.end(),
                                      [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}

// Cookie dates are cut into tokens at every character that is not part of a word.
bool isDateDelimiter(unsigned char c) {
  // Tab, space and the ASCII punctuation ranges split tokens, while digits, letters and ':' stay.
  // So "07:28:00" remains one token and "21-Oct-2015" becomes three.
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

std::vector<std::string> dateTokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string token;
  for (const char c : text) {
    if (isDateDelimiter(static_cast<unsigned char>(c))) {
      if (!token.empty()) {
        tokens.push_back(std::move(token));
        token.clear();
      }
      continue;
    }
    token += c;
  }
  if (!token.empty()) {
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// Reads 1..maxDigits leading digits; what follows must not be a digit.
std::optional<int> leadingNumber(const std::string& text, size_t minDigits, size_t maxDigits,
                                 size_t& used) {
  size_t n = 0;
  while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) {
    ++n;
  }
  // Example: "2015" with a maximum of 2 has 4 digits and is rejected, so a year never fills a day
  // slot. "21st" gives 21 with used = 2, since non-digits may follow.
  if (n < minDigits || n > maxDigits) {
    return std::nullopt;
  }
  used = n;
  int value = 0;
  // At most four digits are ever allowed here and all n characters are digits, so the value fits
  // an int and the from_chars result needs no check.
  std::from_chars(text.data(), text.data() + n, value);
  return value;
}

bool parseTime(const std::string& token, int& hour, int& minute, int& second) {
  std::array<int, 3> parts{};
  size_t pos = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    size_t used = 0;
    const auto part = leadingNumber(token.substr(pos), 1, 2, used);
    if (!part) {
      return false;
    }
    parts.at(i) = *part;
    pos += used;
    if (i < 2) {
      // "7:28:0" gives 7, 28 and 0. Text after the third number is not looked at, so "07:28:00Z"
      // passes too.
      if (pos >= token.size() || token[pos] != ':') {
        return false;
      }
      ++pos;
    }
  }
  hour = parts[0];
  minute = parts[1];
  second = parts[2];
  return true;
}

int monthOf(const std::string& token) {
  static constexpr std::array<const char*, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  // Only the first three letters count, case ignored, so "October" and "oct" both give 10; no
  // match gives 0.
  const std::string prefix = codepage::asciiLower(token.substr(0, 3));
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (prefix == kMonths.at(i)) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

} // namespace

std::optional<CookieClock::time_point> parseCookieDate(const std::string& text) {
  int hour = -1;
  int minute = 0;
  int second = 0;
  int day = 0;
  int month = 0;
  int year = -1;
  for (const std::string& token : dateTokens(text)) {
    size_t used = 0;
    // Each slot takes the first token that fits and is never overwritten; the checks run in the
    // order time, day (1–2 digits), month, year (2–4 digits). "Wed, 21 Oct 2015 07:28:00 GMT"
    // gives day 21, month 10, year 2015 and time 07:28:00, and "Wed" and "GMT" fill nothing.
    if (hour < 0 && parseTime(token, hour, minute, second)) {
      continue;
    }
    if (day == 0) {
      if (const auto n = leadingNumber(token, 1, 2, used)) {
        day = *n;
        continue;
      }
    }
    if (month == 0 && (month = monthOf(token)) != 0) {
      continue;
    }
    if (year < 0) {
      if (const auto n = leadingNumber(token, 2, 4, used)) {
        year = *n;
      }
    }
  }
  // Two-digit years map onto 1970–2069: 95 becomes 1995 and 15 becomes 2015. A three-digit year
  // stays as it is and fails the 1601 check below.
  if (year >= 70 && year <= 99) {
    year += 1900;
  } else if (year >= 0 && year <= 69) {
    year += 2000;
  }
  if (hour < 0 || day < 1 || day > 31 || month == 0 || year < 1601 || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the fields as UTC, matching the GMT of cookie dates.
  return CookieClock::from_time_t(timegm(&parts));
}

std::string canonicalHost(const std::string& host) {
  return codepage::asciiLower(host);
}

bool domainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) {
    return true;
  }
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.' && !isIpAddress(host);
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
  if (!requestPath.starts_with(cookiePath)) {
    return false;
  }
  // Cookie path "/docs" matches "/docs" and "/docs/a" but not "/docsx". A cookie path ending in
  // '/' matches anything that starts with it.
  return requestPath.size() == cookiePath.size() || cookiePath.ends_with('/') ||
         requestPath[cookiePath.size()] == '/';
}

std::string requestPathOf(const std::string& target) {
  return target.substr(0, target.find('?'));
}

std::string defaultCookiePath(const std::string& requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') {
    return "/";
  }
  const size_t lastSlash = requestPath.rfind('/');
  // "/a/b/c" gives "/a/b", and "/a" gives "/" because its last slash is at index 0.
  return lastSlash == 0 ? "/" : requestPath.substr(0, lastSlash);
}

namespace {

void applyAttribute(Cookie& cookie, const std::string& name, const std::string& value,
                    CookieClock::time_point now, bool& hasMaxAge, bool& domainRefused,
                    const std::string& host) {
  const std::string key = codepage::asciiLower(name);
  if (key == "max-age") {
    const std::optional<int64_t> maxAge = wholeNumber<int64_t>(value);
    // A value that is not a whole number is ignored as if absent, and it leaves hasMaxAge unset,
    // so a later Expires still applies.
    if (!maxAge) {
      return;
    }
    const int64_t seconds = *maxAge;
    hasMaxAge = true;
    cookie.persistent = true;
    constexpr int64_t kLongest = int64_t{1} << 40; // far beyond any real lifetime
    // Zero or negative sets expiry to the clock's minimum, which puts it already in the past.
    cookie.expiry = seconds <= 0 ? CookieClock::time_point::min()
                                 : now + std::chrono::seconds(std::min(seconds, kLongest));
  } else if (key == "expires" && !hasMaxAge) {
    if (const auto date = parseCookieDate(value)) {
      cookie.persistent = true;
      cookie.expiry = *date;
    }
  } else if (key == "domain" && !value.empty()) {
    std::string domain = codepage::asciiLower(value);
    // A leading dot is dropped, so ".example.com" and "example.com" give the same domain, and a
    // bare "." ends empty and is ignored.
    if (domain.front() == '.') {
      domain.erase(0, 1);
    }
    if (domain.empty()) {
      return;
    }
    // A Domain the host does not belong to refuses the whole cookie, not just this attribute.
    if (!domainMatches(host, domain)) {
      domainRefused = true;
      return;
    }
    cookie.domain = domain;
    cookie.hostOnly = false;
  } else if (key == "path") {
    // A path that does not start with '/' is cleared, so parseSetCookie later puts the default
    // path in its place.
    cookie.path = !value.empty() && value.front() == '/' ? value : std::string();
  } else if (key == "secure") {
    cookie.secure = true;
  }
}

} // namespace

std::optional<Cookie> parseSetCookie(const std::string& setCookie, const Url& url,
                                     CookieClock::time_point now) {
  // With no ';', pairEnd is npos, substr takes the whole text, and the attribute loop below does
  // not run.
  const size_t pairEnd = setCookie.find(';');
  const std::string pair = setCookie.substr(0, pairEnd);
  const size_t equals = pair.find('=');
  // A pair without '=' is not a cookie, even when it holds a value.
  if (equals == std::string::npos) {
    return std::nullopt;
  }
  Cookie cookie;
  cookie.name = trimmedBlanks(pair.substr(0, equals));
  cookie.value = trimmedBlanks(pair.substr(equals + 1));
  if (cookie.name.empty()) {
    return std::nullopt;
  }
  const std::string host = canonicalHost(url.host);
  // The cookie starts scoped to exactly the lower-cased request host (hostOnly true) until a
  // matching Domain attribute widens it.
  cookie.domain = host;

  bool hasMaxAge = false;
  bool domainRefused = false;
  size_t pos = pairEnd;
  while (pos != std::string::npos) {
    // Each attribute is the text after this ';' up to the next one. For the last, next is npos and
    // the count wraps to a huge value that substr cuts to the rest. "a=1; Path=/x; Secure" gives "
    // Path=/x" and " Secure", and an attribute without '=' gets an empty value.
    const size_t next = setCookie.find(';', pos + 1);
    const std::string attribute = setCookie.substr(pos + 1, next - pos - 1);
    const size_t eq = attribute.find('=');
    applyAttribute(cookie, trimmedBlanks(attribute.substr(0, eq)),
                   eq == std::string::npos ? std::string()
                                           : trimmedBlanks(attribute.substr(eq + 1)),
                   now, hasMaxAge, domainRefused, host);
    pos = next;
  }
  if (domainRefused) {
    return std::nullopt;
  }
  // The path is empty when it was absent or refused. Target "/a/b?x=1" gives request path "/a/b"
  // and cookie path "/a".
  if (cookie.path.empty()) {
    cookie.path = defaultCookiePath(requestPathOf(url.target));
  }
  return cookie;
}

} // namespace vakdune::net
