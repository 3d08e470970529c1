#include "net/HttpClient.h"
#include "net/HttpErrors.h"
#include "platform/FileStream.h"
#include "support/Nginx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

using namespace vakdune;
using namespace vakdune::net;
using namespace vakdune::test;

namespace {

class HttpNginxTest : public ::testing::Test {
protected:
  void SetUp() override {
    client_.OnStatus = [this](NetComponent&, TNetStatus, const std::string& text) {
      events_.push_back(text);
    };
    client_.OnWorkBegin = [this](NetComponent&, TWorkMode, int64_t total) {
      events_.push_back("begin " + std::to_string(total));
    };
    client_.OnWork = [this](NetComponent&, TWorkMode, int64_t count) { counts_.push_back(count); };
    client_.OnWorkEnd = [this](NetComponent&, TWorkMode) { events_.emplace_back("end"); };
  }

  // The access log once nginx has written the expected number of lines (it writes each
  // line after its answer is out, so it may trail the client by a moment).
  std::vector<std::string> accessLines(size_t expected) {
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < 100 && lines.size() < expected; ++attempt) {
      lines.clear();
      std::istringstream in(server_.accessLog());
      for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
      }
      if (lines.size() < expected) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return lines;
  }

  NginxServer server_;
  TempFolder local_{"http-local"};
  THttpClient client_;
  std::vector<std::string> events_;
  std::vector<int64_t> counts_; // of the work events
};

TEST_F(HttpNginxTest, WholeGetWritesTheFileAndReportsItsProgress) {
  const std::string content = patternBytes(200000);
  server_.put("f.bin", content);
  {
    FileStream target(local_.file("f.bin"), FileStream::Mode::Create, FileAccess::ReadWrite,
                      FileShare::None);
    client_.Get(server_.url("/f.bin"), target);
  }
  EXPECT_EQ(local_.read("f.bin"), content);
  EXPECT_EQ(client_.Response.ResponseCode, 200);
  EXPECT_EQ(events_, (std::vector<std::string>{"Connecting to 127.0.0.1.", "Connected.",
                                               "begin 200000", "end"}));
  // The first event covers what came with the head (the network decides how much), each
  // later one a block of 32,768 bytes further, the last the shorter rest.
  ASSERT_FALSE(counts_.empty());
  EXPECT_EQ(counts_.back(), 200000);
  for (size_t i = 1; i + 1 < counts_.size(); ++i) {
    EXPECT_EQ(counts_[i] - counts_[i - 1], 32768) << i;
  }
  if (counts_.size() > 1) {
    EXPECT_LE(counts_.back() - counts_[counts_.size() - 2], 32768);
  }
}

TEST_F(HttpNginxTest, ResumedDownloadOverOneKeptConnection) {
  const std::string content = patternBytes(5000);
  server_.put("f.bin", content);
  local_.write("f.bin", content.substr(0, 1000));

  FileStream target(local_.file("f.bin"), FileStream::Mode::OpenExisting, FileAccess::ReadWrite,
                    FileShare::None);
  client_.Head(server_.url("/f.bin"));
  EXPECT_EQ(client_.Response.ContentLength, 5000);
  client_.Request.ContentRangeStart = 999;
  client_.Request.ContentRangeEnd = static_cast<uint64_t>(client_.Response.ContentLength);
  target.seek(999);
  client_.Get(server_.url("/f.bin"), target);
  EXPECT_EQ(client_.Response.ResponseCode, 206);
  EXPECT_EQ(client_.Response.ContentLength, 4001);
  EXPECT_EQ(target.size(), 5000u);
  EXPECT_EQ(target.position(), 5000u);
  EXPECT_EQ(local_.read("f.bin"), content);
  EXPECT_TRUE(client_.Connected());

  // nginx numbers its connections: both requests came over the first one.
  const std::vector<std::string> lines = accessLines(2);
  ASSERT_EQ(lines.size(), 2u);
  const std::string connection = lines[0].substr(0, lines[0].find(' '));
  EXPECT_EQ(lines[0], connection + " 1 HEAD 200 -");
  EXPECT_EQ(lines[1], connection + " 2 GET 206 bytes=999-5000");
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "Connected."), 1);
}

TEST_F(HttpNginxTest, NotFoundReadsTheErrorPageThenRaisesTheStatusLine) {
  MemoryStream target;
  try {
    client_.Get(server_.url("/missing.zip"), target);
    FAIL() << "no error";
  } catch (const EHttpProtocolException& e) {
    EXPECT_EQ(e.message(), "HTTP/1.1 404 Not Found");
  }
  ASSERT_GT(client_.Response.ContentLength, 0);
  const std::vector<std::string> expected{"Connecting to 127.0.0.1.", "Connected.",
                                          "begin " + std::to_string(client_.Response.ContentLength),
                                          "end"};
  EXPECT_EQ(events_, expected);
  // An error page shorter than a block is one block, however it arrives.
  EXPECT_EQ(counts_, std::vector<int64_t>{client_.Response.ContentLength});
  EXPECT_EQ(target.size(), 0u);
  EXPECT_TRUE(client_.Connected()); // nginx keeps the connection after an error page

  // A failed HEAD announces the page's length but sends no body: waiting for one would
  // end in "Read Timeout" instead of the status line.
  EXPECT_THROW(client_.Head(server_.url("/missing.zip")), EHttpProtocolException);
}

TEST_F(HttpNginxTest, HostNamesAreResolvedFirst) {
  server_.put("small.txt", "small");
  MemoryStream target;
  client_.Get("http://localhost:" + std::to_string(server_.port()) + "/small.txt", target);
  EXPECT_EQ(target.text(), "small");
  EXPECT_EQ(events_,
            (std::vector<std::string>{"Resolving hostname localhost.", "Connecting to 127.0.0.1.",
                                      "Connected.", "begin 5", "end"}));
}

// nginx on [::1]: the bracketed address connects without resolving, and a resume
// continues the file over the same connection.
TEST(HttpNginxIpv6Test, DownloadAndResumeOverIpv6) {
  NginxServer server("::1");
  TempFolder local("http-local-v6");
  const std::string content = patternBytes(100000);
  server.put("f.bin", content);
  THttpClient client;
  std::vector<std::string> texts;
  client.OnStatus = [&](NetComponent&, TNetStatus, const std::string& text) {
    texts.push_back(text);
  };
  {
    FileStream target(local.file("whole.bin"), FileStream::Mode::Create, FileAccess::ReadWrite,
                      FileShare::None);
    client.Get(server.url("/f.bin"), target);
  }
  EXPECT_EQ(local.read("whole.bin"), content);
  EXPECT_EQ(texts, (std::vector<std::string>{"Connecting to ::1.", "Connected."}));

  local.write("part.bin", content.substr(0, 40000));
  FileStream target(local.file("part.bin"), FileStream::Mode::OpenExisting, FileAccess::ReadWrite,
                    FileShare::None);
  client.Request.ContentRangeStart = 39999;
  client.Request.ContentRangeEnd = content.size();
  target.seek(39999);
  client.Get(server.url("/f.bin"), target);
  EXPECT_EQ(client.Response.ResponseCode, 206);
  EXPECT_EQ(local.read("part.bin"), content);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Connected."), 1);
}

} // namespace
