#include "net/HttpHeadParser.h"

#include "net/HttpChunkSize.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

using namespace vakdune;
using namespace vakdune::net;

namespace {

// Feeds the bytes in pieces cut at random points; returns how many bytes the parser took.
size_t feedInPieces(HttpHeadParser& parser, const std::string& bytes, uint32_t seed) {
  std::mt19937 random(seed);
  size_t taken = 0;
  size_t offered = 0;
  while (offered < bytes.size() && parser.state() == ParseState::Incomplete) {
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

TEST(HttpHeadParserTest, HeadsUpTo262144BytesAreReadAndLargerOnesRefused) {
  const std::string status = "HTTP/1.1 200 OK\r\n";
  for (const size_t size : {size_t{262144}, size_t{262145}, size_t{4} << 20}) {
    // Header lines of 1,000 bytes, the last one filling up to the size, then the empty line.
    std::string head = status;
    while (head.size() + 2 < size) {
      const size_t line = std::min<size_t>(1000, size - 2 - head.size());
      head += "X: " + std::string(line - 5, 'a') + "\r\n";
    }
    head += "\r\n";
    ASSERT_EQ(head.size(), size);
    HttpHeadParser parser;
    const size_t taken = feedInPieces(parser, head + "body", 3);
    const bool accepted = size <= kMaxHttpHeadSize;
    EXPECT_EQ(parser.complete(), accepted) << size;
    EXPECT_EQ(parser.state() == ParseState::TooLarge, !accepted) << size;
    // Nothing past one byte beyond the bound is ever taken in.
    EXPECT_LE(taken, kMaxHttpHeadSize + 1);
  }
}

TEST(HttpHeadParserTest, ALengthBesideChunksIsNotTheBodysLength) {
  HttpHeadParser parser;
  feedInPieces(parser, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
               1);
  ASSERT_TRUE(parser.complete());
  EXPECT_EQ(parser.response().ContentLength, -1);
  EXPECT_TRUE(parser.response().isChunked());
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

TEST(HttpChunkSizeTest, HexDigitsUpToABlankOrExtensionsAnythingElseIsRefused) {
  const struct {
    const char* line;
    std::optional<uint64_t> size;
  } cases[] = {
      {"1a", 26},
      {"FFff", 0xffff},
      {"10 comment", 16},
      {"10;name=value", 16},
      {"10\t;ext", 16},
      {"100000000", 0x100000000},
      {"0", 0},
      {"7fffffffffffffff", 0x7fffffffffffffff},
      {"8000000000000000", std::nullopt}, // past 63 bits
      {"1ffffffffffffffffff", std::nullopt},
      {"xyz", std::nullopt},
      {"", std::nullopt},
      {" 5", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"0x10", std::nullopt},
      {"12g", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chunkSizeOf(c.line), c.size) << c.line;
  }
}

} // namespace
