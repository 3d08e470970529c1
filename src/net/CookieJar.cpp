/*
 * Keeps the cookies set by answers in a vector of entries, each tagged with a creation number, and
 * builds the "Cookie" value for a request from them. store() parses one value, drops secure
 * cookies that arrived over plain http, purges expired entries, then replaces, removes or appends.
 * cookieHeader() filters by host, transport, path and expiry, then orders the matches.
 * nextCreated_ only grows, so creation numbers stay unique.
 */
#include "net/CookieJar.h"

#include "net/NetErrors.h"
#include "net/NetTexts.h"

#include <algorithm>

namespace vakdune::net {

void CookieJar::store(const std::string& setCookie, const Url& url, CookieClock::time_point now) {
  std::optional<Cookie> cookie = parseSetCookie(setCookie, url, now);
  if (!cookie || (cookie->secure && !url.isHttps())) {
    return;
  }
  // Purging first means the per-domain count below sees only live cookies, so expired ones never
  // use up the limit.
  std::erase_if(cookies_, [&](const Entry& entry) { return entry.cookie.expiry <= now; });
  const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Entry& entry) {
    return entry.cookie.name == cookie->name && entry.cookie.domain == cookie->domain &&
           entry.cookie.path == cookie->path;
  });
  const bool expired = cookie->expiry <= now;
  if (same != cookies_.end()) {
    if (expired) {
      cookies_.erase(same);
      return;
    }
    // Only the cookie is replaced; the entry's created number stays, so the cookie keeps its place
    // among equal paths.
    same->cookie = std::move(*cookie); // keeps its creation order
    return;
  }
  if (expired) {
    return;
  }
  const auto sameDomain = std::count_if(cookies_.begin(), cookies_.end(), [&](const Entry& entry) {
    return entry.cookie.domain == cookie->domain;
  });
  // Reached only for a new cookie; replacing or removing one never raises, even when the domain is
  // full.
  if (static_cast<size_t>(sameDomain) >= kMaxCookiesPerHost) {
    throw ELimitExceeded(texts::kTooManyCookies);
  }
  cookies_.push_back({std::move(*cookie), nextCreated_++});
}

std::string CookieJar::cookieHeader(const Url& url, CookieClock::time_point now) const {
  const std::string host = canonicalHost(url.host);
  const std::string path = requestPathOf(url.target);
  std::vector<const Entry*> matching;
  for (const Entry& entry : cookies_) {
    const Cookie& cookie = entry.cookie;
    // A host-only cookie needs the exact host; any other matches the domain or its subdomains.
    const bool hostMatches =
        cookie.hostOnly ? host == cookie.domain : domainMatches(host, cookie.domain);
    const bool transportMatches = !cookie.secure || url.isHttps();
    if (hostMatches && transportMatches && pathMatches(path, cookie.path) && cookie.expiry > now) {
      matching.push_back(&entry);
    }
  }
  // Example: paths "/a/b" (size 4) sort before "/" (size 1); equal sizes go by created.
  std::stable_sort(matching.begin(), matching.end(), [](const Entry* a, const Entry* b) {
    if (a->cookie.path.size() != b->cookie.path.size()) {
      return a->cookie.path.size() > b->cookie.path.size();
    }
    return a->created < b->created;
  });
  std::string header;
  for (const Entry* entry : matching) {
    if (!header.empty()) {
      header += "; ";
    }
    header += entry->cookie.name + "=" + entry->cookie.value;
  }
  return header;
}

} // namespace vakdune::net
