#include "net/CookieJar.h"
#include "net/NetErrors.h"

#include <gtest/gtest.h>

using namespace vakdune::net;
using namespace std::chrono_literals;

namespace {

const CookieClock::time_point kNow = CookieClock::from_time_t(1700000000);

TEST(HttpCookieTest, DomainAndPathMatching) {
  EXPECT_TRUE(domainMatches("example.com", "example.com"));
  EXPECT_TRUE(domainMatches("www.example.com", "example.com"));
  EXPECT_FALSE(domainMatches("wwwexample.com", "example.com"));
  EXPECT_FALSE(domainMatches("example.com", "www.example.com"));
  EXPECT_FALSE(domainMatches("1.2.3.4", "2.3.4"));

  EXPECT_TRUE(pathMatches("/pub/f.zip", "/pub"));
  EXPECT_TRUE(pathMatches("/pub/f.zip", "/pub/"));
  EXPECT_TRUE(pathMatches("/pub", "/pub"));
  EXPECT_FALSE(pathMatches("/public", "/pub"));
  EXPECT_FALSE(pathMatches("/", "/pub"));

  EXPECT_EQ(defaultCookiePath("/pub/dat/f.zip"), "/pub/dat");
  EXPECT_EQ(defaultCookiePath("/f.zip"), "/");
  EXPECT_EQ(defaultCookiePath(""), "/");
}

struct SendCase {
  const char* address;
  const char* expected;
};

TEST(HttpCookieTest, CookiesGoBackOnlyToMatchingAddresses) {
  CookieJar jar;
  const Url origin = splitUrl("http://www.example.com/pub/dat/update.ini");
  jar.store("host=1", origin, kNow); // host only, path /pub/dat
  jar.store("wide=2; Domain=.Example.com; Path=/", origin, kNow);
  jar.store("deep=3; Path=/pub/dat/sub", origin, kNow);
  jar.store("foreign=4; Domain=other.com", origin, kNow); // refused: not our domain
  jar.store("secure=5; Secure", origin, kNow);            // never sent over plain http
  jar.store("noequals", origin, kNow);                    // not a cookie
  EXPECT_EQ(jar.size(), 3u);

  const SendCase cases[] = {
      {"http://www.example.com/pub/dat/sub/f.zip", "deep=3; host=1; wide=2"},
      {"http://WWW.EXAMPLE.COM/pub/dat/f.zip?x#y", "host=1; wide=2"},
      {"http://www.example.com:8080/pub/dat/f.zip", "host=1; wide=2"},
      {"http://cdn.example.com/pub/dat/f.zip", "wide=2"},
      {"http://example.com/", "wide=2"},
      {"http://www.example.com/pub/datx", "wide=2"},
      {"http://other.com/pub/dat/f.zip", ""},
  };
  for (const SendCase& c : cases) {
    EXPECT_EQ(jar.cookieHeader(splitUrl(c.address), kNow), c.expected) << c.address;
  }
}

TEST(HttpCookieTest, SecureCookiesAreKeptFromAndSentOverHttpsOnly) {
  CookieJar jar;
  jar.store("plain=1", splitUrl("http://h/"), kNow);
  jar.store("planted=2; Secure", splitUrl("http://h/"), kNow); // refused: came in the clear
  jar.store("safe=3; Secure", splitUrl("https://h/"), kNow);
  jar.store("safe=4; Secure", splitUrl("http://h/"), kNow); // cannot replace it in the clear
  EXPECT_EQ(jar.size(), 2u);

  const SendCase cases[] = {
      {"http://h/f.zip", "plain=1"},
      {"https://h/f.zip", "plain=1; safe=3"},
      {"HTTPS://h:8443/f.zip", "plain=1; safe=3"},
  };
  for (const SendCase& c : cases) {
    EXPECT_EQ(jar.cookieHeader(splitUrl(c.address), kNow), c.expected) << c.address;
  }
}

TEST(HttpCookieTest, ReplacementAndExpiry) {
  CookieJar jar;
  const Url url = splitUrl("http://h/");
  jar.store("a=1", url, kNow);
  jar.store("b=1; Max-Age=60", url, kNow);
  jar.store("a=2", url, kNow); // replaces, keeps its place
  EXPECT_EQ(jar.cookieHeader(url, kNow), "a=2; b=1");
  EXPECT_EQ(jar.cookieHeader(url, kNow + 61s), "a=2");

  jar.store("a=gone; Max-Age=0", url, kNow);
  EXPECT_EQ(jar.cookieHeader(url, kNow), "b=1");
  jar.store("c=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", url, kNow); // already past
  jar.store("d=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT", url, kNow);
  jar.store("e=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=60", url, kNow);
  EXPECT_EQ(jar.cookieHeader(url, kNow), "b=1; d=1; e=1");
}

TEST(HttpCookieTest, AHostKeepsAtMost50Cookies) {
  CookieJar jar;
  const Url url = splitUrl("http://h/");
  for (int i = 0; i < 50; ++i) {
    jar.store("c" + std::to_string(i) + "=1", url, kNow);
  }
  jar.store("c7=replaced", url, kNow); // a replacement is no new cookie
  jar.store("other=1", splitUrl("http://elsewhere/"), kNow);
  EXPECT_THROW(jar.store("one-too-many=1", url, kNow), ELimitExceeded);
  EXPECT_EQ(jar.size(), 51U);
  jar.store("c0=gone; Max-Age=0", url, kNow); // removing one makes room again
  jar.store("now-there-is-room=1", url, kNow);
  EXPECT_EQ(jar.size(), 51U);
}

TEST(HttpCookieTest, CookieDates) {
  const auto expect = CookieClock::from_time_t(1445412480); // 2015-10-21 07:28:00 UTC
  EXPECT_EQ(parseCookieDate("Wed, 21 Oct 2015 07:28:00 GMT"), expect);
  EXPECT_EQ(parseCookieDate("Wednesday, 21-Oct-15 07:28:00 GMT"), expect);
  EXPECT_EQ(parseCookieDate("Wed Oct 21 07:28:00 2015"), expect);
  EXPECT_EQ(parseCookieDate("Wed, 32 Oct 2015 07:28:00 GMT"), std::nullopt);
  EXPECT_EQ(parseCookieDate("tomorrow"), std::nullopt);
  EXPECT_EQ(parseCookieDate("Wed, 21 Oct 2015 25:28:00 GMT"), std::nullopt);
}

} // namespace
