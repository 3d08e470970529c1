#include "net/HttpRequest.h"

#include "net/Url.h"

#include <gtest/gtest.h>

using namespace vakdune::net;

namespace {

struct UrlCase {
  const char* address;
  const char* host;
  uint16_t port;
  const char* target;
  const char* user;
  const char* password;
};

TEST(HttpUrlTest, SplitsAddressesIntoHostPortAndTarget) {
  const UrlCase cases[] = {
      {"http://example.com/dir/f.zip", "example.com", 0, "/dir/f.zip", "", ""},
      {"http://example.com", "example.com", 0, "/", "", ""},
      {"http://example.com?x=1", "example.com", 0, "/?x=1", "", ""},
      {"http://example.com:8080/a?b=c#frag", "example.com", 8080, "/a?b=c", "", ""},
      {"http://u:p@host/x", "host", 0, "/x", "u", "p"},
      {"http://u@host:81/x", "host", 81, "/x", "u", ""},
      {"http://host\\dir\\file.zip", "host", 0, "/dir/file.zip", "", ""},
      {"HTTP://[::1]:8080/x", "[::1]", 8080, "/x", "", ""},
      {"http://host:/x", "host", 0, "/x", "", ""},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.address);
    const Url url = splitUrl(c.address);
    EXPECT_EQ(url.scheme, "http");
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_TRUE(url.portValid);
    EXPECT_EQ(url.target, c.target);
    EXPECT_EQ(url.user, c.user);
    EXPECT_EQ(url.password, c.password);
  }
  for (const char* bad : {"http://h:0/", "http://h:65536/", "http://h:8x/"}) {
    EXPECT_FALSE(splitUrl(bad).portValid) << bad;
  }
}

TEST(HttpRangeTest, FormsOfTheRangeValue) {
  EXPECT_EQ(rangeHeaderValue(0, 0), std::nullopt);
  EXPECT_EQ(rangeHeaderValue(999, 0), "bytes=999-");
  EXPECT_EQ(rangeHeaderValue(999, 5000), "bytes=999-5000");
  EXPECT_EQ(rangeHeaderValue(999, 4294967295u), "bytes=999-4294967295");
  EXPECT_EQ(rangeHeaderValue(0, 5000), "bytes=0-5000");
  EXPECT_EQ(rangeHeaderValue(5000000000ull, 0), "bytes=5000000000-");
}

struct RequestCase {
  const char* method;
  const char* address;
  uint64_t rangeStart;
  uint64_t rangeEnd;
  const char* ifRange;
  const char* cookies;
  const char* expected;
};

TEST(HttpRequestTest, ExactBytesOfHeadAndGetRequests) {
  const RequestCase cases[] = {
      {"HEAD", "http://example.com/pub/f.zip", 999, 0, "", "",
       "HEAD /pub/f.zip HTTP/1.1\r\nContent-Type: text/html\r\nHost: example.com\r\n"
       "Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Vakdune)\r\n"
       "Range: bytes=999-\r\n\r\n"},
      {"GET", "http://example.com:8080/pub/f.zip?v=2#part", 999, 5000, "\"5f-1a\"", "a=1; b=2",
       "GET /pub/f.zip?v=2 HTTP/1.1\r\nContent-Type: text/html\r\nHost: example.com:8080\r\n"
       "Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Vakdune)\r\n"
       "Range: bytes=999-5000\r\nIf-Range: \"5f-1a\"\r\nCookie: a=1; b=2\r\n\r\n"},
      {"GET", "http://user:pw@example.com:80\\pub\\f.zip", 999, 4294967295u,
       "Tue, 15 Dec 2026 20:15:00 GMT", "",
       "GET /pub/f.zip HTTP/1.1\r\nContent-Type: text/html\r\nHost: example.com\r\n"
       "Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Vakdune)\r\n"
       "Range: bytes=999-4294967295\r\nIf-Range: Tue, 15 Dec 2026 20:15:00 GMT\r\n\r\n"},
      // Without a range there is nothing for If-Range to guard.
      {"GET", "http://10.0.0.1", 0, 0, "\"5f-1a\"", "",
       "GET / HTTP/1.1\r\nContent-Type: text/html\r\nHost: 10.0.0.1\r\n"
       "Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Vakdune)\r\n\r\n"},
      // An IPv6 host keeps its brackets in the Host header, with or without a port.
      {"GET", "http://[::1]:8080/x.zip", 0, 0, "", "",
       "GET /x.zip HTTP/1.1\r\nContent-Type: text/html\r\nHost: [::1]:8080\r\n"
       "Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Vakdune)\r\n\r\n"},
      {"GET", "http://[2001:db8::7]/x.zip", 0, 0, "", "",
       "GET /x.zip HTTP/1.1\r\nContent-Type: text/html\r\nHost: [2001:db8::7]\r\n"
       "Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Vakdune)\r\n\r\n"},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.address);
    THttpRequest request;
    request.ContentRangeStart = c.rangeStart;
    request.ContentRangeEnd = c.rangeEnd;
    request.IfRange = c.ifRange;
    EXPECT_EQ(buildRequestHead(c.method, splitUrl(c.address), request, c.cookies), c.expected);
  }
}

TEST(HttpRequestTest, EmptySettingsLeaveTheirLinesOut) {
  THttpRequest request;
  request.ContentType.clear();
  request.Accept.clear();
  request.UserAgent.clear();
  EXPECT_EQ(buildRequestHead("HEAD", splitUrl("http://h/"), request, ""),
            "HEAD / HTTP/1.1\r\nHost: h\r\n\r\n");
}

TEST(HttpRequestTest, CredentialsTravelOnlyWhenBasicAuthenticationIsOn) {
  THttpRequest request;
  const Url url = splitUrl("http://Aladdin:open sesame@h/");
  EXPECT_EQ(buildRequestHead("GET", url, request, "").find("Authorization"), std::string::npos);
  request.BasicAuthentication = true;
  EXPECT_NE(buildRequestHead("GET", url, request, "")
                .find("Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"),
            std::string::npos);
}

} // namespace
