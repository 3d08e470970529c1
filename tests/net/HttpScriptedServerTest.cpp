#include "net/HttpClient.h"
#include "net/NetErrors.h"
#include "platform/FileStream.h"
#include "support/ErrorOf.h"
#include "support/NetEventLog.h"
#include "support/PeakMemory.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace vakdune;
using namespace vakdune::net;
using namespace vakdune::test;

namespace {

std::string send(const std::string& text) {
  return R"(["send", )" + jsonString(text) + "]";
}

// Events in order; the work events of one transfer are folded into the last count, since
// how a body is cut into receives depends on the network.
struct EventLog {
  explicit EventLog(THttpClient& client) {
    client.OnStatus = [this](NetComponent&, TNetStatus, const std::string& text) {
      events.push_back(text);
    };
    client.OnWorkBegin = [this](NetComponent&, TWorkMode, int64_t total) {
      events.push_back("begin " + std::to_string(total));
    };
    client.OnWork = [this](NetComponent&, TWorkMode, int64_t count) {
      if (events.back().starts_with("work ")) {
        events.pop_back();
      }
      events.push_back("work " + std::to_string(count));
    };
    client.OnWorkEnd = [this](NetComponent&, TWorkMode) { events.emplace_back("end"); };
  }
  std::vector<std::string> events;
};

struct FaultCase {
  const char* name;
  std::string steps; // the steps of the one connection, after reading the request
  int readTimeout;
  std::string error;
  std::string file; // the local file afterwards; it held "old content" before
  std::vector<std::string> events;
};

std::vector<FaultCase> faultCases() {
  const std::vector<std::string> kConnect{"Connecting to 127.0.0.1.", "Connected."};
  const std::vector<std::string> kDisconnect{"Disconnecting.", "Disconnected."};
  const std::string hugeLine = "X-Long: " + std::string(16377, 'a'); // 16,385 characters
  return {
      {"continue before ok",
       send("HTTP/1.1 100 Continue\r\n\r\n") + R"(, ["sleep", 0.05], )" +
           send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"),
       0, "", "hello", joined({kConnect, {"begin 5", "work 5", "end"}})},
      {"302 with location",
       send("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/x\r\nContent-Length: 0\r\n\r\n"), 0,
       "HTTP/1.1 302 Found", "old content", kConnect},
      {"200 with location", send("HTTP/1.1 200 OK\r\nLocation: /x\r\nContent-Length: 2\r\n\r\nok"),
       0, "HTTP/1.1 200 OK", "old content", joined({kConnect, {"begin 2", "work 2", "end"}})},
      {"404 with a body", send("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!"), 0,
       "HTTP/1.1 404 Not Found", "old content", joined({kConnect, {"begin 9", "work 9", "end"}})},
      {"chunked",
       send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + R"(, ["sleep", 0.05], )" +
           send("4\r\nabcd\r\n") + R"(, ["sleep", 0.05], )" + send("3\r\nxyz\r\n0\r\n\r\n"),
       0, "", "abcdxyz",
       joined(
           {kConnect, {"Chunk Started", "begin 4", "work 4", "end", "begin 3", "work 3", "end"}})},
      {"body cut short",
       send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n") +
           R"(, ["pattern", 40000], ["close"])",
       0, "", patternBytes(40000),
       joined({kConnect, {"begin 100000", "work 40000", "end"}, kDisconnect})},
      {"closed before the status line", R"(["close"])", 0, "Connection Closed Gracefully.",
       "old content", joined({kConnect, kDisconnect})},
      {"never answers", R"(["sleep", 5])", 300, "Read Timeout", "old content",
       joined({kConnect, kDisconnect})},
      {"failed answer whose body stalls",
       send("HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\n0123456789"), 0, "Read Timeout",
       "old content", joined({kConnect, {"begin 100", "work 10", "end"}, kDisconnect})},
      // Every byte well within the read time limit, the head as a whole far beyond it.
      {"head dripped byte by byte",
       R"(["drip", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0.5])", 2000, "Read Timeout",
       "old content", joined({kConnect, kDisconnect})},
      {"header line too long", send("HTTP/1.1 200 OK\r\n" + hugeLine + "\r\n\r\n"), 0,
       "Max line length exceeded.", "old content", joined({kConnect, kDisconnect})},
  };
}

TEST(HttpScriptedServerTest, FaultsOfTheServer) {
  for (const FaultCase& c : faultCases()) {
    SCOPED_TRACE(c.name);
    TempFolder folder("http-fault");
    ScriptedHttpServer server(folder, R"([[["request"], )" + c.steps + "]]");
    folder.write("f.bin", "old content");
    THttpClient client;
    client.ReadTimeout = c.readTimeout;
    EventLog log(client);
    std::string error;
    {
      FileStream target(folder.file("f.bin"), FileStream::Mode::OpenExisting, FileAccess::ReadWrite,
                        FileShare::None);
      error = test::errorOf([&] { client.Get(server.url("/f.bin"), target); });
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(folder.read("f.bin"), c.file);
    EXPECT_EQ(log.events, c.events);
  }
}

// A body is held to the client's low-speed limit as a whole, its chunk lines included, so a
// server that keeps every byte within the read time limit still cannot make it last; and
// bytes behind a body that its length or its chunks do not account for are never read as
// the next answer. Either ends the request with what arrived of the body written and the
// connection closed.
TEST(HttpScriptedServerTest, ABodyTooSlowOrLongerThanAnnouncedEndsTheRequest) {
  const std::string tooSlow = "The transfer was slower than 20 bytes per second for 1 seconds.";
  const std::string tooLong = "The server sent more than its answer announced.";
  const struct {
    const char* name;
    std::string steps;
    std::string error;
    std::string body; // the file is this or a start of it
  } cases[] = {
      {"a body dripped byte by byte",
       send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n") + R"(, ["drip", "abcdefghij", 0.3])",
       tooSlow, "abcdefghij"},
      {"chunks dripped byte by byte",
       send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") +
           R"(, ["drip", "1\r\na\r\n1\r\nb\r\n1\r\nc\r\n1\r\nd\r\n0\r\n\r\n", 0.1])",
       tooSlow, "abcd"},
      {"more than the length",
       send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloHTTP/1.1 200 OK\r\n\r\n"), tooLong,
       "hello"},
      {"more than the chunks",
       send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\nmore"),
       tooLong, "abcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder("http-bounds");
    ScriptedHttpServer server(folder, R"([[["request"], )" + c.steps + "]]");
    folder.write("f.bin", "old content");
    THttpClient client;
    client.ReadTimeout = 10000;
    client.LowSpeed = {20, TimeLimit(1000)};
    std::string error;
    {
      FileStream target(folder.file("f.bin"), FileStream::Mode::OpenExisting, FileAccess::ReadWrite,
                        FileShare::None);
      error = test::errorOf([&] { client.Get(server.url("/f.bin"), target); });
    }
    EXPECT_EQ(error, c.error);
    const std::string file = folder.read("f.bin");
    EXPECT_TRUE(c.body.starts_with(file)) << file;
    EXPECT_EQ(file == c.body, c.error == tooLong) << file;
    EXPECT_FALSE(client.Connected());
  }
}

// A hostile server cannot make a head grow the program: an endless header section is cut
// off at the head's bound, and the connection closed.
TEST(HttpScriptedServerTest, AnEndlessHeaderSectionIsCutOffAtItsBound) {
  TempFolder folder("http-endless-head");
  ScriptedHttpServer server(folder, "[[[\"request\"], " + send("HTTP/1.1 200 OK\r\n") +
                                        R"(, ["stream", "X-Filler: more of the same\r\n", )"
                                        "268435456]]]");
  THttpClient client;
  client.ReadTimeout = 10000;
  EventLog log(client);
  const PeakMemory memory;
  MemoryStream target;
  EXPECT_EQ(errorOf<ELimitExceeded>([&] { client.Get(server.url("/f.bin"), target); }),
            "The answer's header section is larger than 262144 bytes.");
  EXPECT_LT(memory.growthBytes(), uint64_t{64} << 20);
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(log.events.back(), "Disconnected.");
}

TEST(HttpScriptedServerTest, CookiesSetByTheServerComeBack) {
  TempFolder folder("http-cookie");
  ScriptedHttpServer server(
      folder,
      "[[[\"request\"], " +
          send("HTTP/1.1 200 OK\r\nSet-Cookie: id=42; Path=/\r\nContent-Length: 0\r\n\r\n") +
          R"(, ["request"], )" + send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") + "]]");
  THttpClient client;
  client.Head(server.url("/a"));
  client.Head(server.url("/b"));
  client.Disconnect();
  const std::string log = server.log();
  const size_t second = log.find("> HEAD /b HTTP/1.1");
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_EQ(log.find("> Cookie:"), log.find("> Cookie: id=42\n", second)) << log;
}

TEST(HttpScriptedServerTest, WholeFileAnsweringARangedGetIsWrittenFromTheStart) {
  TempFolder folder("http-range200");
  ScriptedHttpServer server(folder, "[[[\"request\"], " +
                                        send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nABCD") +
                                        "]]");
  folder.write("f.bin", "0123456789");
  THttpClient client;
  client.Request.ContentRangeStart = 9;
  {
    FileStream target(folder.file("f.bin"), FileStream::Mode::OpenExisting, FileAccess::ReadWrite,
                      FileShare::None);
    target.seek(9);
    client.Get(server.url("/f.bin"), target);
  }
  client.Disconnect();
  EXPECT_EQ(folder.read("f.bin"), "ABCD");
  EXPECT_NE(server.log().find("> Range: bytes=9-\n"), std::string::npos) << server.log();
}

} // namespace
