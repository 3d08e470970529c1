#include "net/HttpClient.h"
#include "platform/Exception.h"
#include "platform/FileStream.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

using namespace vakdune;
using namespace vakdune::net;
using vakdune::test::ChildProcess;
using vakdune::test::patternBytes;
using vakdune::test::TempFolder;

namespace {

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The scripted server of tests/servers/http_script_server.py, playing one list of steps
// per connection.
class ScriptedHttpServer {
public:
  ScriptedHttpServer(const TempFolder& folder, const std::string& scriptJson)
      : logPath_(folder.file("http-script.log")) {
    folder.write("http-script.json", scriptJson);
    const std::string portPath = folder.file("http-script.port");
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {"/usr/bin/python3",
         std::string(VAKDUNE_SOURCE_DIR) + "/tests/servers/http_script_server.py",
         folder.file("http-script.json"), portPath, logPath_},
        {},
        "",
        folder.file("http-script.out")});
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const std::string text = readWhole(portPath);
      if (!text.empty() && text.back() == '\n') {
        port_ = static_cast<uint16_t>(std::stoi(text));
        return;
      }
      if (!process_->running()) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the scripted HTTP server did not start");
  }

  [[nodiscard]] std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  [[nodiscard]] std::string log() const { return readWhole(logPath_); }

private:
  std::string logPath_;
  uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// A JSON string of a text, for the scripts.
std::string json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\r': out += "\\r"; break;
    case '\n': out += "\\n"; break;
    default: out += c;
    }
  }
  return out + "\"";
}

std::string send(const std::string& text) {
  return R"(["send", )" + json(text) + "]";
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

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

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
      try {
        client.Get(server.url("/f.bin"), target);
      } catch (const Exception& e) {
        error = e.message();
      }
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(folder.read("f.bin"), c.file);
    EXPECT_EQ(log.events, c.events);
  }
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
