#include "net/HttpHeadParser.h"

#include "net/HttpChunkSize.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <random>

using namespace vakdune;
using namespace vakdune::net;

namespace {

// Feeds the bytes in pieces cut at random points; returns how many bytes the parser took.
size_t feedInPieces(HttpHeadParser& parser, const std::string& bytes, uint32_t seed) {
  std::mt19937 random(seed);
  size_t taken = 0;
  size_t offered = 0;
  while (offered < bytes.size() && !parser.complete() &&
         parser.state() != ParseState::LineTooLong) {
    const size_t piece = std::uniform_int_distribution<size_t>(1, 7)(random);
    const size_t end = std::min(bytes.size(), offered + piece);
    // What the parser did not take is offered again with the next piece.
    const auto view = asBytes(std::string_view(bytes).substr(taken, end - taken));
    taken += parser.feed(view);
    offered = end;
  }
  return taken;
}

TEST(HttpHeadParserTest, ReadsStatusHeadersAndStopsAtTheBody) {
  const std::string head = "HTTP/1.1 206 Partial Content\r\n"
                           "Content-Length:  4001 \r\n"
                           "Set-Cookie: a=1\r\n"
                           "set-cookie: b=2\r\n"
                           "X-Folded: one\r\n  two\r\n"
                           "\r\n";
  for (uint32_t seed = 0; seed < 50; ++seed) {
    HttpHeadParser parser;
    const size_t taken = feedInPieces(parser, head + "BODY", seed);
    ASSERT_TRUE(parser.complete()) << seed;
    EXPECT_EQ(taken, head.size());
    const THttpResponse& r = parser.response();
    EXPECT_EQ(r.StatusLine, "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(r.ResponseCode, 206);
    EXPECT_EQ(r.ContentLength, 4001);
    EXPECT_EQ(r.headerValues("SET-COOKIE"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(r.header("x-folded"), "one two");
  }
}

TEST(HttpHeadParserTest, PassesOverInterimContinueAnswers) {
  const std::string answer = "HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\n"
                             "HTTP/1.1 100 Continue\r\n\r\n"
                             "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc";
  for (uint32_t seed = 0; seed < 20; ++seed) {
    HttpHeadParser parser;
    EXPECT_EQ(feedInPieces(parser, answer, seed), answer.size() - 3);
    ASSERT_TRUE(parser.complete());
    EXPECT_EQ(parser.response().ResponseCode, 200);
    EXPECT_FALSE(parser.response().hasHeader("X-A"));
  }
}

TEST(HttpHeadParserTest, LinesOfMoreThan16384CharactersAreRefused) {
  struct Case {
    std::string line;
    bool accepted;
  };
  const Case cases[] = {
      {"X: " + std::string(16381, 'a'), true},  // exactly 16,384
      {"X: " + std::string(16382, 'a'), false}, // 16,385
      {"HTTP/1.1 200 " + std::string(20000, 'O'), false},
  };
  for (const Case& c : cases) {
    const bool statusLine = c.line.starts_with("HTTP");
    const std::string head =
        statusLine ? c.line + "\r\n\r\n" : "HTTP/1.1 200 OK\r\n" + c.line + "\r\n\r\n";
    HttpHeadParser parser;
    feedInPieces(parser, head, 1);
    EXPECT_EQ(parser.complete(), c.accepted) << c.line.size();
    EXPECT_EQ(parser.state() == ParseState::LineTooLong, !c.accepted);
  }
}

TEST(HttpHeadParserTest, StatusCodeIsTheSecondWordAndLengthMustBeANumber) {
  EXPECT_EQ(statusCodeOf("HTTP/1.1 404 Not Found"), 404);
  EXPECT_EQ(statusCodeOf("HTTP/1.0   302"), 302);
  EXPECT_EQ(statusCodeOf("HTTP/1.1 abc"), 0);
  EXPECT_EQ(statusCodeOf("garbage"), 0);
  EXPECT_EQ(statusCodeOf(""), 0);
  EXPECT_EQ(contentLengthOf(" 5000 "), 5000);
  EXPECT_EQ(contentLengthOf("5368709120"), 5368709120);
  EXPECT_EQ(contentLengthOf("12ab"), -1);
  EXPECT_EQ(contentLengthOf(""), -1);
  EXPECT_EQ(contentLengthOf("99999999999999999999999"), -1);
}

TEST(HttpHeadParserTest, CloseRulesAndRedirects) {
  THttpResponse r;
  r.Headers = {{"Connection", " Close "}};
  EXPECT_TRUE(r.closesConnection());
  r.Headers = {{"Proxy-Connection", "close"}};
  EXPECT_TRUE(r.closesConnection());
  r.Headers = {{"Connection", "keep-alive"}};
  EXPECT_FALSE(r.closesConnection());

  for (const int code : {300, 301, 302, 307, 399}) {
    r.ResponseCode = code;
    EXPECT_TRUE(r.isRedirect()) << code;
  }
  r.ResponseCode = 304;
  EXPECT_FALSE(r.isRedirect());
  r.ResponseCode = 200;
  r.Headers = {{"Location", "http://elsewhere/"}};
  EXPECT_TRUE(r.isRedirect());
  r.Headers = {{"Location", ""}};
  EXPECT_FALSE(r.isRedirect());
}

TEST(HttpChunkSizeTest, HexBeforeTheFirstBlankOtherTextIsZero) {
  EXPECT_EQ(chunkSizeOf("1a"), 26u);
  EXPECT_EQ(chunkSizeOf("FFff"), 0xffffu);
  EXPECT_EQ(chunkSizeOf("10 comment"), 16u);
  EXPECT_EQ(chunkSizeOf("100000000"), 0x100000000u);
  EXPECT_EQ(chunkSizeOf("0"), 0u);
  EXPECT_EQ(chunkSizeOf("xyz"), 0u);
  EXPECT_EQ(chunkSizeOf(""), 0u);
  EXPECT_EQ(chunkSizeOf("-5"), 0u);
  EXPECT_EQ(chunkSizeOf("1ffffffffffffffffff"), 0u);
}

} // namespace
