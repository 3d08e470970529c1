/*
 * Tests THttpClient against in-memory servers: the client's connector is replaced so that each
 * connection it opens plays a scripted answer and keeps what the client sent. ScriptedPeers queues
 * one script per connection, records each host:port and each connection's sent text, and can cut
 * answers into pieces from a seed. EventLog turns the status and work events into short texts, so
 * a test can compare the exact order of events. A table of answers checks errors, bodies and
 * events under eight different splits. Other tests cover ranged writes, positions past 4 GiB, kept
 * connections, cookies, disconnects from handlers and which error is reported when several occur.
 */
#include "net/HttpClient.h"

#include "net/HttpErrors.h"
#include "net/NetErrors.h"
#include "platform/FileStream.h"
#include "support/ErrorOf.h"
#include "support/NetEventLog.h"
#include "support/TempFolder.h"
#include "testing/MemoryConnection.h"

#include <gtest/gtest.h>

#include <deque>

using namespace vakdune;
using namespace vakdune::net;
using namespace vakdune::test;

namespace {

// Scripted servers in memory: each connection the client opens plays the next answer
// script, handed out in pieces cut at points chosen from a seed.
class ScriptedPeers {
public:
  // One server's behaviour on one connection: the answer is fed at once, atEnd decides what the
  // connection does once the answer has been read, and later arrives only after that.
  struct Script {
    std::string answer;
    MemoryConnection::AtEnd atEnd = MemoryConnection::AtEnd::Close;
    std::string later; // sent apart, once the client has read the answer
  };

  // Scripts are used in the order they were added, one for each connection the client opens.
  void add(std::string answer, MemoryConnection::AtEnd atEnd = MemoryConnection::AtEnd::Close,
           std::string later = {}) {
    scripts_.push_back({std::move(answer), atEnd, std::move(later)});
  }
  // Any call turns splitting on, because seed_ then has a value even for a seed of 0; the table
  // test therefore calls this only for seeds above 0.
  void splitRandomly(uint32_t seed) { seed_ = seed; }

  // The lambda captures this, so the ScriptedPeers object must outlive every connection the client
  // opens through it.
  Connector connector() {
    return [this](const std::string& host, uint16_t port, TimeLimit, const StatusReport& report) {
      // Recorded for every connection, including ones opened after the scripts have run out.
      connects.push_back(host + ":" + std::to_string(port));
      report(hsConnected, "Connected.");
      auto peer = std::make_unique<MemoryConnection>();
      // Once the queue is empty, a connection gets a MemoryConnection with nothing fed and its own
      // default end behaviour.
      if (!scripts_.empty()) {
        peer->feed(scripts_.front().answer);
        peer->feedApart(scripts_.front().later);
        peer->setAtEnd(scripts_.front().atEnd);
        scripts_.pop_front();
      }
      // Without a seed the answer is handed out in the pieces it was fed in: the answer first,
      // then later.
      if (seed_) {
        peer->splitRandomly(*seed_, 97);
      }
      // The connection keeps an index rather than a reference into requests, because later
      // connections call emplace_back, which can reallocate the vector and leave a reference
      // dangling.
      const size_t index = requests.size();
      requests.emplace_back();
      // Each send on this connection is appended to its own slot, so pipelined requests on a kept
      // connection appear back to back in one string.
      peer->onSend = [this, index](MemoryConnection&, std::string_view sent) {
        requests[index] += sent;
      };
      return peer;
    };
  }

  // One "host:port" per connection opened, in the order they were opened.
  std::vector<std::string> connects;
  std::vector<std::string> requests; // everything sent, per connection

private:
  // A first-in, first-out queue: the connector takes from the front.
  std::deque<Script> scripts_;
  std::optional<uint32_t> seed_;
};

// Records the client's events as short texts, in order.
struct EventLog {
  // Replaces all four handlers. A test that sets a handler after building the log overrides that
  // entry, or wraps the saved one to keep recording.
  explicit EventLog(THttpClient& client) {
    // Only the text is kept, not the status value, so events compare as plain strings.
    client.OnStatus = [this](NetComponent&, TNetStatus, const std::string& text) {
      events.push_back("status " + text);
    };
    client.OnWorkBegin = [this](NetComponent&, TWorkMode mode, int64_t total) {
      // Every transfer in these tests is a download, so a mode other than wmRead fails the test.
      EXPECT_EQ(mode, wmRead);
      events.push_back("begin " + std::to_string(total));
    };
    // The count is the running total of the current transfer, as the block test shows: 32768,
    // 65536, 98304 and then 100000.
    client.OnWork = [this](NetComponent&, TWorkMode, int64_t count) {
      events.push_back("work " + std::to_string(count));
    };
    client.OnWorkEnd = [this](NetComponent&, TWorkMode) { events.emplace_back("end"); };
  }
  std::vector<std::string> events;
};

// No port is given, so the client connects to port 80, which the kept-connection test checks as
// "example.com:80".
constexpr const char* kUrl = "http://example.com/f.zip";

// head selects Head instead of Get. events are compared only when the answer arrives unsplit,
// because the work counts depend on where the pieces are cut.
struct AnswerCase {
  const char* name;
  bool head;
  std::string answer;
  MemoryConnection::AtEnd atEnd;
  std::string error;               // empty: success
  std::string body;                // what the target holds afterwards
  std::vector<std::string> events; // with the answer in one piece
};

// Header lines of 1,000 bytes that together pass the bound of a head.
std::string headerLinesPastTheHeadBound() {
  // Each line is 3 + 995 + 2 = 1000 bytes. The loop stops at 263 lines (263000 bytes), the first
  // total above 262144; after 262 lines the total is 262000, which is still within the bound.
  std::string lines;
  while (lines.size() <= 262144) {
    lines += "X: " + std::string(995, 'a') + "\r\n";
  }
  return lines;
}

// From these cases: a chunk extension after the size ("3 x") is ignored, and each chunk has its
// own begin, work and end. Without a length, begin reports 0 and the body runs until close. A body
// cut short by a close is not an error. A 204 with a length reads no body. Failed answers still
// read their body (the work events show it), yet the target keeps none of it.
std::vector<AnswerCase> answerCases() {
  // Close ends the stream once the answer has been read. Silent leaves the connection open with
  // nothing more to give, so any further read ends in "Read Timeout", as in the "never answers"
  // case.
  const auto close = MemoryConnection::AtEnd::Close;
  const auto silent = MemoryConnection::AtEnd::Silent;
  return {
      {"length",
       false,
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
       silent,
       "",
       "hello",
       {"status Connected.", "begin 5", "work 5", "end"}},
      {"continue first",
       false,
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       silent,
       "",
       "ok",
       {"status Connected.", "begin 2", "work 2", "end"}},
      {"chunked",
       false,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3 x\r\nabc\r\n0\r\n"
       "Trailer: t\r\n\r\n",
       silent,
       "",
       "helloabc",
       {"status Connected.", "status Chunk Started", "begin 5", "work 5", "end", "begin 3",
        "work 3", "end"}},
      {"chunk size not hex",
       false,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\nzz\r\n\r\n",
       silent,
       "Invalid chunk size in the answer's body.",
       "ab",
       {"status Connected.", "status Chunk Started", "begin 2", "work 2", "end",
        "status Disconnecting.", "status Disconnected."}},
      {"chunk size past 63 bits",
       false,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8000000000000000\r\nab\r\n",
       silent,
       "Invalid chunk size in the answer's body.",
       "",
       {"status Connected.", "status Chunk Started", "status Disconnecting.",
        "status Disconnected."}},
      {"chunks beside a length are read as chunks",
       false,
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\n",
       silent,
       "",
       "hello",
       {"status Connected.", "status Chunk Started", "begin 5", "work 5", "end"}},
      {"a failed answer in chunks beside a length",
       false,
       "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n"
       "3\r\nabc\r\n0\r\n\r\n",
       silent,
       "HTTP/1.1 404 Not Found",
       "",
       {"status Connected.", "status Chunk Started", "begin 3", "work 3", "end"}},
      {"until close",
       false,
       "HTTP/1.0 200 OK\r\n\r\nabcdef",
       close,
       "",
       "abcdef",
       {"status Connected.", "begin 0", "work 6", "end", "status Disconnecting.",
        "status Disconnected."}},
      {"cut short",
       false,
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd",
       close,
       "",
       "abcd",
       {"status Connected.", "begin 10", "work 4", "end", "status Disconnecting.",
        "status Disconnected."}},
      {"no content",
       false,
       "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n",
       silent,
       "",
       "",
       {"status Connected."}},
      {"zero length",
       false,
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
       silent,
       "",
       "",
       {"status Connected."}},
      {"head reads no body",
       true,
       "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n",
       silent,
       "",
       "",
       {"status Connected."}},
      {"redirect",
       false,
       "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\nContent-Length: 3\r\n\r\nabc",
       silent,
       "HTTP/1.1 302 Found",
       "",
       {"status Connected.", "begin 3", "work 3", "end"}},
      {"success with location",
       false,
       "HTTP/1.1 200 OK\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n",
       silent,
       "HTTP/1.1 200 OK",
       "",
       {"status Connected."}},
      {"not found with body",
       false,
       "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!",
       silent,
       "HTTP/1.1 404 Not Found",
       "",
       {"status Connected.", "begin 9", "work 9", "end"}},
      {"error page of huge announced length",
       false,
       "HTTP/1.1 404 Not Found\r\nContent-Length: 99999999999999\r\n\r\nshort",
       close,
       "HTTP/1.1 404 Not Found",
       "",
       {"status Connected.", "begin 99999999999999", "work 5", "end", "status Disconnecting.",
        "status Disconnected."}},
      {"failed head answers at once",
       true,
       "HTTP/1.1 404 Not Found\r\nContent-Length: 153\r\n\r\n",
       silent,
       "HTTP/1.1 404 Not Found",
       "",
       {"status Connected."}},
      {"not modified",
       false,
       "HTTP/1.1 304 Not Modified\r\n\r\n",
       silent,
       "HTTP/1.1 304 Not Modified",
       "",
       {"status Connected."}},
      {"error body stalls",
       false,
       "HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\n0123456789",
       silent,
       "Read Timeout",
       "",
       {"status Connected.", "begin 100", "work 10", "end", "status Disconnecting.",
        "status Disconnected."}},
      {"closed before status line",
       false,
       "",
       close,
       "Connection Closed Gracefully.",
       "",
       {"status Connected.", "status Disconnecting.", "status Disconnected."}},
      {"closed inside the head",
       false,
       "HTTP/1.1 200 OK\r\nContent-",
       close,
       "Connection Closed Gracefully.",
       "",
       {"status Connected.", "status Disconnecting.", "status Disconnected."}},
      {"never answers",
       false,
       "",
       silent,
       "Read Timeout",
       "",
       {"status Connected.", "status Disconnecting.", "status Disconnected."}},
      {"header line too long",
       false,
       "HTTP/1.1 200 OK\r\nX: " + std::string(16382, 'a') + "\r\n\r\n",
       silent,
       "Max line length exceeded.",
       "",
       {"status Connected.", "status Disconnecting.", "status Disconnected."}},
      {"more cookies than a host keeps",
       false,
       [] {
         // The bound is inclusive, so 51 Set-Cookie lines are sent (c0 to c50), one more than the
         // 50 the error names.
         std::string answer = "HTTP/1.1 200 OK\r\n";
         for (int i = 0; i <= 50; ++i) {
           answer += "Set-Cookie: c" + std::to_string(i) + "=1\r\n";
         }
         return answer + "Content-Length: 2\r\n\r\nok";
       }(),
       silent,
       "The server set more than 50 cookies for one host.",
       "",
       {"status Connected.", "status Disconnecting.", "status Disconnected."}},
      {"head past its bound",
       false,
       "HTTP/1.1 200 OK\r\n" + headerLinesPastTheHeadBound() + "\r\n",
       silent,
       "The answer's header section is larger than 262144 bytes.",
       "",
       {"status Connected.", "status Disconnecting.", "status Disconnected."}},
      {"endless trailer",
       false,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n" +
           headerLinesPastTheHeadBound(),
       silent,
       "The answer's header section is larger than 262144 bytes.",
       "ok",
       {"status Connected.", "status Chunk Started", "begin 2", "work 2", "end",
        "status Disconnecting.", "status Disconnected."}},
      {"chunk size line too long",
       false,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(17000, '1'),
       silent,
       "Max line length exceeded.",
       "",
       {"status Connected.", "status Chunk Started", "status Disconnecting.",
        "status Disconnected."}},
  };
}

// Seed 0 leaves the answer in one piece; seeds 1 to 7 cut it at random points. The error text and
// the body must be the same for every split.
TEST(HttpClientTest, AnswersEndAsTheyShould) {
  for (const AnswerCase& c : answerCases()) {
    for (uint32_t seed = 0; seed < 8; ++seed) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      ScriptedPeers peers;
      peers.add(c.answer, c.atEnd);
      if (seed > 0) {
        peers.splitRandomly(seed);
      }
      // A fresh set of peers and a fresh client for each run, so no kept connection carries over
      // from the run before.
      THttpClient client(peers.connector());
      EventLog log(client);
      MemoryStream target;
      // errorOf gives the exception's message, or an empty string when the call returns normally,
      // which is how the table spells success.
      EXPECT_EQ(errorOf([&] { c.head ? client.Head(kUrl) : client.Get(kUrl, target); }), c.error);
      EXPECT_EQ(target.text(), c.body);
      if (seed == 0) {
        EXPECT_EQ(log.events, c.events);
      }
    }
  }
}

// The failure carries the numeric status, and Response still holds the answer's fields after the
// throw.
TEST(HttpClientTest, FailedAnswersCarryTheirCode) {
  ScriptedPeers peers;
  peers.add("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  THttpClient client(peers.connector());
  try {
    client.Head(kUrl);
    FAIL();
  } catch (const EHttpProtocolException& e) {
    EXPECT_EQ(e.ErrorCode, 404);
  }
  EXPECT_EQ(client.Response.ResponseCode, 404);
  EXPECT_EQ(client.Response.ContentLength, 0);
}

// "HTTPS" is written in capitals to show the scheme is recognised regardless of case. The call
// fails before the connector is ever invoked.
TEST(HttpClientTest, SecureAddressesAreRefusedBeforeAnyConnectionWithoutTransportSecurity) {
  ScriptedPeers peers;
  THttpClient client(peers.connector());
  EXPECT_EQ(errorOf([&] { client.Head("HTTPS://example.com/f.zip"); }),
            "IOHandler value is not valid");
  EXPECT_TRUE(peers.connects.empty());
}

// The target grows only by what arrives: a program killed during the body leaves a file
// whose length is what it received, never one sized to the announced length.
TEST(HttpClientTest, LengthBodyGrowsTheTargetByWhatArrivesAndWritesFromItsPosition) {
  ScriptedPeers peers;
  // The range 999-4999 is 4999 - 999 + 1 = 4001 bytes, which matches Content-Length.
  peers.add("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 999-4999/5000\r\n"
            "Content-Length: 4001\r\n\r\n" +
            std::string(4001, 'N'));
  THttpClient client(peers.connector());
  client.Request.ContentRangeStart = 999;
  client.Request.ContentRangeEnd = 5000;
  // The position 999 sits inside the 1000-byte target, so the final 'o' is overwritten. The size
  // of 999 seen at begin shows the target was cut at the position before the first write.
  MemoryStream target(std::string(1000, 'o'));
  target.seek(999);
  std::vector<uint64_t> sizesSeen;
  client.OnWorkBegin = [&](NetComponent&, TWorkMode, int64_t) {
    sizesSeen.push_back(target.size());
  };
  client.Get(kUrl, target);
  EXPECT_EQ(sizesSeen, std::vector<uint64_t>{999});
  EXPECT_EQ(target.text(), std::string(999, 'o') + std::string(4001, 'N'));
}

TEST(HttpClientTest, PositionsAndLengthsBeyond4GiBStayWhole) {
  // 5 * 2^30 + 7 = 5368709127, the start sent in Range and echoed by Content-Range; its end,
  // 5368709136, is the start plus 9, which makes 10 bytes.
  constexpr uint64_t kOffset = (uint64_t{5} << 30) + 7; // past 4 GiB
  ScriptedPeers peers;
  peers.add("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5368709127-5368709136/"
            "6442450945\r\nContent-Length: 10\r\n\r\n0123456789");
  THttpClient client(peers.connector());
  client.Request.ContentRangeStart = kOffset;
  client.Request.ContentRangeEnd = uint64_t{6} << 30;
  // A real file, because a memory stream would not exercise 64-bit file positions; the seek below
  // passes the end of the empty file.
  TempFolder folder("http-large");
  FileStream target(folder.file("sparse.bin"), FileStream::Mode::Create, FileAccess::ReadWrite,
                    FileShare::None);
  target.seek(kOffset);
  client.Get(kUrl, target);
  // The end is sent as given: 6 << 30 = 6442450944.
  EXPECT_NE(peers.requests[0].find("Range: bytes=5368709127-6442450944\r\n"), std::string::npos);
  EXPECT_EQ(target.size(), kOffset + 10);
  std::string tail(10, '\0');
  target.seek(kOffset);
  target.readExact({reinterpret_cast<std::byte*>(tail.data()), tail.size()});
  EXPECT_EQ(tail, "0123456789");
}

// A 200 answer to a ranged request is the whole file, so writing starts at offset 0 and the 600
// bytes replace all 1000 old ones, wherever the target's position was.
TEST(HttpClientTest, RangedGetAnsweredWithTheWholeFileWritesFromTheStart) {
  ScriptedPeers peers;
  peers.add("HTTP/1.1 200 OK\r\nContent-Length: 600\r\n\r\n" + std::string(600, 'W'));
  THttpClient client(peers.connector());
  client.Request.ContentRangeStart = 999;
  client.Request.ContentRangeEnd = 5000;
  MemoryStream target(std::string(1000, 'o'));
  target.seek(999);
  client.Get(kUrl, target);
  EXPECT_EQ(target.text(), std::string(600, 'W'));
}

// The body has no length and ends with the close; the target is cut after the three new bytes,
// which drops the rest of the old content.
TEST(HttpClientTest, TheTargetIsCutAtTheEndOfTheBody) {
  ScriptedPeers peers;
  peers.add("HTTP/1.1 200 OK\r\n\r\nnew", MemoryConnection::AtEnd::Close);
  THttpClient client(peers.connector());
  MemoryStream target("a much longer old content");
  client.Get(kUrl, target);
  EXPECT_EQ(target.text(), "new");
}

// With 0 bytes beside the head: three full blocks, then 1696. With 5000: 5000, then +32768 to
// 37768 and 70536, then the remaining 29464. With the whole body beside the head: a single work
// event.
TEST(HttpClientTest, ReadsInBlocksOf32768BytesAfterWhatCameWithTheHead) {
  const std::string body(100000, 'b');
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
  const struct {
    size_t withHead; // body bytes in the same piece as the head
    std::vector<std::string> work;
  } cases[] = {
      {0, {"work 32768", "work 65536", "work 98304", "work 100000"}},
      {5000, {"work 5000", "work 37768", "work 70536", "work 100000"}},
      {100000, {"work 100000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.withHead);
    ScriptedPeers peers;
    // The rest of the body is delivered apart, so it is read only after the head has been parsed.
    peers.add(head + body.substr(0, c.withHead), MemoryConnection::AtEnd::Close,
              body.substr(c.withHead));
    THttpClient client(peers.connector());
    EventLog log(client);
    MemoryStream target;
    client.Get(kUrl, target);
    // joined concatenates the lists in order.
    EXPECT_EQ(log.events, joined({{"status Connected.", "begin 100000"}, c.work, {"end"}}));
    EXPECT_EQ(target.text(), body);
  }
}

TEST(HttpClientTest, KeptConnectionServesTheNextRequestToTheSameServer) {
  ScriptedPeers peers;
  // One connection answers both requests in turn. The HEAD answer's length of 5000 announces a
  // body that is never sent, so the next bytes belong to the GET's 206 answer.
  peers.add("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-2/5000\r\n"
            "Content-Length: 3\r\n\r\nxyz");
  // The second server asks for the connection to be closed after its answer.
  peers.add("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\n1");
  peers.add("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n2");
  THttpClient client(peers.connector());
  EventLog log(client);
  MemoryStream target;
  client.Head(kUrl);
  EXPECT_TRUE(client.Connected());
  client.Get(kUrl, target);
  // HEAD and GET share the single connection to port 80.
  EXPECT_EQ(peers.connects, std::vector<std::string>{"example.com:80"});
  ASSERT_EQ(peers.requests.size(), 1u);
  // HEAD is sent first; the GET follows directly after the blank line that ends the HEAD request.
  EXPECT_EQ(peers.requests[0].find("HEAD /f.zip HTTP/1.1\r\n"), 0u);
  EXPECT_NE(peers.requests[0].find("\r\n\r\nGET /f.zip HTTP/1.1\r\n"), std::string::npos);

  // Another port is another server: the kept connection is closed first.
  client.Get("http://example.com:8080/f.zip", target);
  EXPECT_FALSE(client.Connected()); // "Connection: close"
  // The connection was closed after "Connection: close", so this request opens a new one to the
  // same server.
  client.Get("http://example.com:8080/f.zip", target);
  EXPECT_EQ(peers.connects,
            (std::vector<std::string>{"example.com:80", "example.com:8080", "example.com:8080"}));
  // Each connection carries one body; the first two are closed before the next opens.
  const auto bodyOn = [](const std::string& size) {
    return std::vector<std::string>{"status Connected.", "begin " + size, "work " + size, "end"};
  };
  const std::vector<std::string> closed{"status Disconnecting.", "status Disconnected."};
  // The HEAD adds no events of its own, so the first body seen is the GET's 3 bytes.
  const std::vector<std::string> expected =
      joined({bodyOn("3"), closed, bodyOn("1"), closed, bodyOn("1")});
  EXPECT_EQ(log.events, expected);
}

TEST(HttpClientTest, AKeptConnectionDroppedWhileIdleIsReplacedOnce) {
  ScriptedPeers peers;
  // add defaults to AtEnd::Close, so the server drops this connection while the client holds it as
  // kept.
  peers.add("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); // then closes
  peers.add("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", MemoryConnection::AtEnd::Silent);
  THttpClient client(peers.connector());
  MemoryStream target;
  client.Head(kUrl);
  client.Get(kUrl, target);
  EXPECT_EQ(target.text(), "ok");
  // Only one replacement connection is opened.
  EXPECT_EQ(peers.connects.size(), 2u);
  // The second connection begins with the GET, so the request is sent whole on the new connection.
  EXPECT_EQ(peers.requests[1].find("GET "), 0u);
}

TEST(HttpClientTest, DisconnectFromTheWorkEventStopsTheBodyQuietly) {
  ScriptedPeers peers;
  peers.add("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", MemoryConnection::AtEnd::Silent,
            std::string(100000, 'a'));
  THttpClient client(peers.connector());
  EventLog log(client);
  // Saves EventLog's handler so the wrapper still records each work event.
  auto record = client.OnWork;
  client.OnWork = [&](NetComponent& sender, TWorkMode mode, int64_t count) {
    record(sender, mode, count);
    // The first total, 32768, is not above 40000; the second, 65536, is, so the disconnect happens
    // after two blocks.
    if (count > 40000) {
      client.Disconnect();
    }
  };
  // The old content is longer than what arrives, so the final size shows the cut at what was
  // received. Get returns without an exception.
  MemoryStream target(std::string(200000, 'o'));
  client.Get(kUrl, target);
  EXPECT_EQ(target.size(), 65536u); // the two blocks reported
  EXPECT_FALSE(client.Connected());
  const std::vector<std::string> expected{
      "status Connected.",     "begin 100000",         "work 32768", "work 65536",
      "status Disconnecting.", "status Disconnected.", "end"};
  EXPECT_EQ(log.events, expected);
}

TEST(HttpClientTest, DisconnectWhileIdleStillReportsItsTexts) {
  // The client never connects here, so the connector is never called.
  THttpClient client(ScriptedPeers().connector());
  EventLog log(client);
  client.Disconnect();
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"status Disconnecting.", "status Disconnected."}));
}

TEST(HttpClientTest, EndEventFollowsAnErrorOfTheWorkHandlerButNotOfTheBeginHandler) {
  // A body of more than one block, so that a work event comes.
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Length: 40000\r\n\r\n" + std::string(40000, 'h');
  // A failing begin handler brings no end event; a failing work handler brings exactly one. Either
  // way the error's own text is reported and the connection is closed.
  for (const bool failInBegin : {false, true}) {
    ScriptedPeers peers;
    peers.add(answer);
    THttpClient client(peers.connector());
    int ends = 0;
    client.OnWorkEnd = [&](NetComponent&, TWorkMode) { ++ends; };
    client.OnWorkBegin = [&](NetComponent&, TWorkMode, int64_t) {
      if (failInBegin) {
        throw Exception("begin refused");
      }
    };
    client.OnWork = [&](NetComponent&, TWorkMode, int64_t) { throw Exception("work refused"); };
    MemoryStream target;
    EXPECT_EQ(errorOf([&] { client.Get(kUrl, target); }),
              failInBegin ? "begin refused" : "work refused");
    EXPECT_EQ(ends, failInBegin ? 0 : 1);
    EXPECT_FALSE(client.Connected());
  }
}

// Two HEADs to example.com share the first connection; the request to another.org opens a second.
TEST(HttpClientTest, CookiesSetByAnAnswerGoBackWithLaterRequests) {
  ScriptedPeers peers;
  // The cookie for elsewhere.org is set by example.com, and the test expects it never to be sent
  // back.
  peers.add("HTTP/1.1 200 OK\r\nSet-Cookie: session=abc; Path=/\r\n"
            "Set-Cookie: other=1; Domain=elsewhere.org\r\nContent-Length: 0\r\n\r\n"
            "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  peers.add("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  THttpClient client(peers.connector());
  client.Head(kUrl);
  client.Head("http://example.com/other/path");
  client.Head("http://another.org/");
  const std::string& first = peers.requests[0]; // both requests to example.com
  const size_t secondRequest = first.find("HEAD /other/path");
  // The first "Cookie:" anywhere in the text is the last header of the second request (+2 skips
  // its leading CRLF), so the first request carried no cookie.
  EXPECT_EQ(first.find("Cookie:"),
            first.find("\r\nCookie: session=abc\r\n\r\n", secondRequest) + 2);
  EXPECT_EQ(first.find("other=1"), std::string::npos);
  EXPECT_EQ(peers.requests[1].find("Cookie:"), std::string::npos);

  ScriptedPeers more;
  THttpClient plain(more.connector());
  // With cookies off, Set-Cookie is neither stored nor sent.
  plain.AllowCookies = false;
  // Adding scripts after the client is built still works, because the connector reads the queue
  // only when a connection opens.
  more.add("HTTP/1.1 200 OK\r\nSet-Cookie: s=1\r\nContent-Length: 0\r\n\r\n"
           "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  plain.Head(kUrl);
  plain.Head(kUrl);
  EXPECT_EQ(more.requests[0].find("Cookie:"), std::string::npos);
  EXPECT_EQ(plain.Cookies().size(), 0u);
}

// A peer whose transport already knows that the server has closed once everything it
// sent has been handed out.
class ClosedAfterAnswer final : public Connection {
public:
  // Relays every call to a MemoryConnection, except isOpen.
  explicit ClosedAfterAnswer(std::string_view answer) : peer_(answer) {}
  void sendAll(std::span<const std::byte> data) override { peer_.sendAll(data); }
  size_t receive(std::span<std::byte> data, TimeLimit limit) override {
    return peer_.receive(data, limit);
  }
  void close() noexcept override { peer_.close(); }
  [[nodiscard]] bool isOpen() const noexcept override {
    // Reports closed as soon as pending() reaches zero, even though the inner connection is still
    // open.
    return peer_.isOpen() && peer_.pending() > 0;
  }
  [[nodiscard]] Endpoint localAddress() const override { return peer_.localAddress(); }
  [[nodiscard]] Endpoint peerAddress() const override { return peer_.peerAddress(); }

private:
  MemoryConnection peer_;
};

TEST(HttpClientTest, SuccessOnAConnectionTheServerHasClosedIsAnUndefinedSituation) {
  struct Case {
    const char* answer;
    const char* error;
  };
  // A 200 without a length and with nothing left to read, and a 206 with a length of 0, both fail
  // on a closed connection. A 200 with a body still queued succeeds, and a 404 reports its own
  // status line.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", "Undefined situation"},
      {"HTTP/1.1 206 Partial Content\r\nContent-Length: 0\r\n\r\n", "Undefined situation"},
      {"HTTP/1.1 200 OK\r\n\r\nbody", ""}, // the body is still there to read
      {"HTTP/1.1 404 Not Found\r\n\r\n", "HTTP/1.1 404 Not Found"},
  };
  for (const Case& c : cases) {
    // The connector captures c by reference, which is valid because each client is used only
    // within its own loop iteration.
    THttpClient client([&](const std::string&, uint16_t, TimeLimit, const StatusReport&) {
      return std::make_unique<ClosedAfterAnswer>(c.answer);
    });
    EventLog log(client);
    MemoryStream target;
    EXPECT_EQ(errorOf([&] { client.Get(kUrl, target); }), c.error) << c.answer;
    EXPECT_FALSE(client.Connected());
  }
}

// The old bytes behind the position went before the first new one: the end handler sees
// only what arrived, however the body ended.
TEST(HttpClientTest, TheEndEventSeesOnlyWhatArrivedAndTheFirstErrorWins) {
  struct Case {
    const char* name;
    size_t failingOperation; // 0: none, the server closes after the body
    std::string error;
    std::string body;
  };
  // The request is the first operation; the answer arrives 8 bytes a receive, so the
  // head ends inside the fourth operation and the sixth brings the body's last bytes.
  const Case cases[] = {
      {"the end handler fails after the whole body", 0, "end refused", "0123456789abcdef"},
      {"the read fails, then the end handler", 6,
       "Socket Error # 10054\r\nConnection reset by peer.", "0123456789abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THttpClient client([&](const std::string&, uint16_t, TimeLimit, const StatusReport&) {
      // The head "HTTP/1.0 200 OK\r\n\r\n" is 19 bytes and the body 16, for 35 in all. In pieces
      // of 8, operations 2 to 6 receive bytes 0-7, 8-15, 16-23, 24-31 and 32-34. The head ends at
      // byte 19 in operation 4, which also brings 5 body bytes; operation 5 brings 8 more, making
      // 13.
      auto peer = std::make_unique<MemoryConnection>("HTTP/1.0 200 OK\r\n\r\n0123456789abcdef");
      peer->splitEvery(8);
      if (c.failingOperation != 0) {
        // Operations are counted from 1, starting with the request's send.
        peer->failOperation(c.failingOperation);
      }
      return peer;
    });
    MemoryStream target("a much longer old content");
    std::vector<uint64_t> sizesAtEnd;
    // Records the size first, then fails. In the second case the read error has already occurred,
    // so its text is the one reported.
    client.OnWorkEnd = [&](NetComponent&, TWorkMode) {
      sizesAtEnd.push_back(target.size());
      throw Exception("end refused");
    };
    EXPECT_EQ(errorOf([&] { client.Get(kUrl, target); }), c.error);
    // 16 or 13 bytes: the 25-byte old content has already been cut to what arrived by the time the
    // end handler runs.
    EXPECT_EQ(sizesAtEnd, std::vector<uint64_t>{c.body.size()});
    EXPECT_EQ(target.text(), c.body);
    EXPECT_FALSE(client.Connected());
  }
}

} // namespace
