#pragma once

#include "net/Cookie.h"
#include "net/Url.h"

#include <string>
#include <vector>

namespace vakdune::net {

// The cookies answers have set during this run, kept in memory only, and the "Cookie"
// value for a request to a given address.
class CookieJar {
public:
  // The most cookies kept for one domain.
  static constexpr size_t kMaxCookiesPerHost = 50;

  // Stores the cookie of one "Set-Cookie" value received from `url`; a cookie with the
  // same name, domain and path is replaced, and an expired one removes it. A cookie
  // marked secure is kept only when it came over https, so a plain answer cannot plant
  // or replace one.
  // A new cookie past kMaxCookiesPerHost for its domain raises ELimitExceeded.
  void store(const std::string& setCookie, const Url& url,
             CookieClock::time_point now = CookieClock::now());
  // "name=value; name2=value2" of every unexpired cookie matching the address (secure
  // ones only for https), longer paths first, older cookies first among equal paths;
  // empty when none matches.
  [[nodiscard]] std::string cookieHeader(const Url& url,
                                         CookieClock::time_point now = CookieClock::now()) const;
  [[nodiscard]] size_t size() const noexcept { return cookies_.size(); }
  void clear() { cookies_.clear(); }

private:
  struct Entry {
    Cookie cookie;
    uint64_t created;
  };

  std::vector<Entry> cookies_;
  uint64_t nextCreated_ = 0;
};

} // namespace vakdune::net
