#include "DownloadFixture.h"
#include "net/HttpErrors.h"
#include "platform/Exception.h"
#include "support/Nginx.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

using namespace vakdune;
using namespace vakdune::app;
using vakdune::test::NginxServer;
using vakdune::test::patternBytes;

namespace {

constexpr size_t kBigSize = 4 * 1024 * 1024 + 99;

class HttpDownload : public ::testing::Test {
protected:
  HttpDownload() {
    server.put("small.bin", patternBytes(5000));
    server.put("big.zip", patternBytes(kBigSize, 3));
  }

  // The "METHOD STATUS RANGE" of each answered request, once nginx has logged them all.
  std::vector<std::string> requests(size_t expected) {
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < 100 && lines.size() < expected; ++attempt) {
      lines.clear();
      std::istringstream in(server.accessLog());
      for (std::string line; std::getline(in, line);) {
        const size_t methodStart = line.find(' ', line.find(' ') + 1) + 1;
        lines.push_back(line.substr(methodStart));
      }
      if (lines.size() < expected) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return lines;
  }

  NginxServer server;
  DownloadFixture f{"127.0.0.1"};
};

TEST_F(HttpDownload, WholeFile) {
  EXPECT_TRUE(f.downloader->StartDownload(server.url("/small.bin"), "small.bin", false));
  EXPECT_EQ(f.read("small.bin"), patternBytes(5000));
  EXPECT_EQ(requests(1), (std::vector<std::string>{"GET 200 -"}));
}

TEST_F(HttpDownload, ResumeAsksTheWholeLengthThenTheRangeToTheEnd) {
  f.work.write("small.bin", patternBytes(1000));
  EXPECT_TRUE(f.downloader->StartDownload(server.url("/small.bin"), "small.bin", true));
  EXPECT_EQ(f.read("small.bin"), patternBytes(5000));
  EXPECT_EQ(requests(2), (std::vector<std::string>{"HEAD 200 -", "GET 206 bytes=999-5000"}));
  // The display runs over the requested range.
  EXPECT_EQ(f.view.progressMaximum, 4001);
}

TEST_F(HttpDownload, ResumingAnEmptyFileFetchesItWhole) {
  f.work.write("small.bin", "");
  EXPECT_TRUE(f.downloader->StartDownload(server.url("/small.bin"), "small.bin", true));
  EXPECT_EQ(f.read("small.bin"), patternBytes(5000));
  EXPECT_EQ(requests(1), (std::vector<std::string>{"GET 200 -"}));
}

TEST_F(HttpDownload, WithoutResumeALongerOldFileIsReplacedExactly) {
  f.work.write("small.bin", std::string(9000, 'x'));
  EXPECT_TRUE(f.downloader->StartDownload(server.url("/small.bin"), "small.bin", false));
  EXPECT_EQ(f.read("small.bin"), patternBytes(5000));
}

TEST_F(HttpDownload, FailedAnswersRaiseTheirStatusLine) {
  f.work.write("missing.bin", "kept");
  try {
    f.downloader->StartDownload(server.url("/missing.bin"), "missing.bin", false);
    FAIL() << "no error";
  } catch (const Exception& error) {
    EXPECT_EQ(Dialogs::defaultErrorText(error.message()), "HTTP/1.1 404 Not Found.");
  }
  EXPECT_EQ(f.read("missing.bin"), "kept");
  EXPECT_THROW(f.downloader->StartDownload("https://127.0.0.1/x.bin", "x.bin", false), Exception);
}

TEST_F(HttpDownload, AbortKeepsThePartAndAResumeCompletesIt) {
  int rounds = 0;
  f.view.onEvents = [&] {
    if (++rounds == 1) {
      f.downloader->Button2Click();
    }
  };
  EXPECT_FALSE(f.downloader->StartDownload(server.url("/big.zip"), "big.zip", false));
  const std::string part = f.read("big.zip");
  EXPECT_GT(part.size(), 0U);
  EXPECT_LT(part.size(), kBigSize);
  EXPECT_EQ(part, patternBytes(kBigSize, 3).substr(0, part.size()));

  f.view.onEvents = nullptr;
  EXPECT_TRUE(f.downloader->StartDownload(server.url("/big.zip"), "big.zip", true));
  EXPECT_EQ(f.read("big.zip"), patternBytes(kBigSize, 3));
}

} // namespace
