#include "DownloadFixture.h"
#include "app/download/ResumeRecord.h"
#include "net/HttpErrors.h"
#include "platform/Exception.h"
#include "support/ErrorOf.h"
#include "support/Nginx.h"
#include "support/SameBytes.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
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
  EXPECT_TRUE(f.downloader->download(server.url("/small.bin"), "small.bin", false));
  EXPECT_EQ(f.read("small.bin"), patternBytes(5000));
  EXPECT_EQ(requests(1), (std::vector<std::string>{"GET 200 -"}));
}

TEST_F(HttpDownload, ResumeAsksTheWholeLengthThenTheRangeToTheEnd) {
  f.work.write("small.bin", patternBytes(1000));
  EXPECT_TRUE(f.downloader->download(server.url("/small.bin"), "small.bin", true));
  EXPECT_EQ(f.read("small.bin"), patternBytes(5000));
  EXPECT_EQ(requests(2), (std::vector<std::string>{"HEAD 200 -", "GET 206 bytes=999-5000"}));
  // The display runs over the requested range.
  EXPECT_EQ(f.view.progressMaximum, 4001);
}

TEST_F(HttpDownload, ResumingAnEmptyFileFetchesItWhole) {
  f.work.write("small.bin", "");
  EXPECT_TRUE(f.downloader->download(server.url("/small.bin"), "small.bin", true));
  EXPECT_EQ(f.read("small.bin"), patternBytes(5000));
  EXPECT_EQ(requests(1), (std::vector<std::string>{"GET 200 -"}));
}

TEST_F(HttpDownload, WithoutResumeALongerOldFileIsReplacedExactly) {
  f.work.write("small.bin", std::string(9000, 'x'));
  EXPECT_TRUE(f.downloader->download(server.url("/small.bin"), "small.bin", false));
  EXPECT_EQ(f.read("small.bin"), patternBytes(5000));
}

TEST_F(HttpDownload, FailedAnswersRaiseTheirStatusLine) {
  f.work.write("missing.bin", "kept");
  try {
    f.downloader->download(server.url("/missing.bin"), "missing.bin", false);
    FAIL() << "no error";
  } catch (const Exception& error) {
    EXPECT_EQ(Dialogs::defaultErrorText(error.message()), "HTTP/1.1 404 Not Found.");
  }
  EXPECT_EQ(f.read("missing.bin"), "kept");
  EXPECT_THROW(f.downloader->download("https://127.0.0.1/x.bin", "x.bin", false), Exception);
}

TEST_F(HttpDownload, AbortKeepsThePartAndAResumeCompletesIt) {
  int rounds = 0;
  f.view.onEvents = [&] {
    if (++rounds == 1) {
      f.downloader->requestAbort();
    }
  };
  EXPECT_FALSE(f.downloader->download(server.url("/big.zip"), "big.zip", false));
  const std::string part = f.read("big.zip");
  EXPECT_GT(part.size(), 0U);
  EXPECT_LT(part.size(), kBigSize);
  EXPECT_EQ(part, patternBytes(kBigSize, 3).substr(0, part.size()));

  f.view.onEvents = nullptr;
  EXPECT_TRUE(f.downloader->download(server.url("/big.zip"), "big.zip", true));
  EXPECT_EQ(f.read("big.zip"), patternBytes(kBigSize, 3));
}

// A resume continues only the file the part came from: the ranged request carries the
// part's ETag in If-Range, so a file replaced since then comes whole (200), an unchanged
// one as the rest (206).
TEST_F(HttpDownload, AResumeContinuesOnlyTheFileThePartCameFrom) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "left alone");
    server.put("big.zip", patternBytes(kBigSize, 3));
    std::filesystem::remove(f.work.file("big.zip"));
    int rounds = 0;
    f.view.onEvents = [&] {
      if (++rounds == 1) {
        f.downloader->requestAbort();
      }
    };
    EXPECT_FALSE(f.downloader->download(server.url("/big.zip"), "big.zip", false));
    ASSERT_LT(f.read("big.zip").size(), kBigSize);
    EXPECT_TRUE(f.exists("big.zip.resume"));

    // Another file of the same size, written later.
    const std::string now = replace ? patternBytes(kBigSize, 5) : patternBytes(kBigSize, 3);
    if (replace) {
      const auto before = std::filesystem::last_write_time(server.path("big.zip"));
      server.put("big.zip", now);
      std::filesystem::last_write_time(server.path("big.zip"), before + std::chrono::hours(1));
    }
    f.view.onEvents = nullptr;
    EXPECT_TRUE(f.downloader->download(server.url("/big.zip"), "big.zip", true));
    EXPECT_TRUE(vakdune::test::sameBytes(f.read("big.zip"), now));
    const std::vector<std::string> answered = requests(replace ? 6 : 3);
    ASSERT_FALSE(answered.empty());
    EXPECT_TRUE(answered.back().starts_with(replace ? "GET 200 bytes=" : "GET 206 bytes="))
        << answered.back();
    EXPECT_FALSE(f.exists("big.zip.resume"));
  }
}

// A partial answer that does not continue the part on disk is refused before any of its
// bytes is written: the size request said 5000 and, where there is one, so does the record.
TEST(HttpDownloadFaults, PartialAnswersThatDoNotContinueThePartAreRefused) {
  const struct {
    const char* name;
    bool recorded;
    const char* answer; // JSON-escaped for the script
    const char* error;
  } cases[] = {
      {"another offset", true,
       R"(HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4999/5000\r\n)"
       R"(Content-Length: 5000\r\n\r\n)",
       "The server's partial answer does not start at the requested byte."},
      {"another total than recorded", true,
       R"(HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 999-5999/6000\r\n)"
       R"(Content-Length: 5001\r\n\r\n)",
       "The server's partial answer belongs to a file of another length."},
      {"another total than the size request's, without a record", false,
       R"(HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 999-5999/6000\r\n)"
       R"(Content-Length: 5001\r\n\r\n)",
       "The server's partial answer belongs to a file of another length."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vakdune::test::TempFolder folder("http-if-range");
    const std::string script =
        std::string(R"([[["request"], ["send", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n)") +
        R"(ETag: \"abc\"\r\n\r\n"], ["request"], ["send", ")" + c.answer +
        R"("], ["pattern", 5000]]])";
    vakdune::test::ScriptedHttpServer server(folder, script);
    DownloadFixture f("127.0.0.1");
    f.work.write("f.bin", patternBytes(1000));
    if (c.recorded) {
      ResumeRecord record;
      record.remoteSize = 5000;
      record.etag = "\"abc\"";
      SaveResumeRecord("f.bin", record);
    }
    EXPECT_EQ(vakdune::test::errorOf(
                  [&] { (void)f.downloader->download(server.url("/f.bin"), "f.bin", true); }),
              c.error);
    EXPECT_EQ(f.read("f.bin"), patternBytes(1000));
    EXPECT_EQ(server.log().find("> If-Range: \"abc\"\n") != std::string::npos, c.recorded)
        << server.log();
  }
}

// A whole answer whose length is not the one the size request stated comes from a file
// that changed between the two requests: written, but not completed.
TEST(HttpDownloadFaults, AWholeAnswerOfAnotherLengthThanStatedIsNotCompleted) {
  vakdune::test::TempFolder folder("http-changed");
  const std::string script =
      R"([[["request"], ["send", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"],)"
      R"( ["request"], ["send", "HTTP/1.1 200 OK\r\nContent-Length: 6000\r\n\r\n"],)"
      R"( ["pattern", 6000]]])";
  vakdune::test::ScriptedHttpServer server(folder, script);
  DownloadFixture f("127.0.0.1");
  f.work.write("f.bin", patternBytes(1000));
  EXPECT_FALSE(f.downloader->download(server.url("/f.bin"), "f.bin", true));
  const std::vector<std::string>& status = f.view.statusLines;
  EXPECT_NE(std::find(status.begin(), status.end(), "The remote file changed during the transfer."),
            status.end());
  EXPECT_TRUE(f.exists("f.bin.resume"));
}

// No transfer grows past its size limit: the length or the range end its answer
// announces (a range also for a body in chunks), the size request's length,
// MaxDownloadSize for an answer that announces none, and the caller's limit below all of
// them. The file holds what
// fits, the transfer is not completed, and the status list names the limit.
TEST(HttpDownloadFaults, ATransferStopsAtItsSizeLimit) {
  const std::string chunkedHead =
      R"(Transfer-Encoding: chunked\r\n\r\n2710\r\n"], ["pattern", 10000],)"
      R"( ["send", "\r\n0\r\n\r\n"]])";
  const struct {
    const char* name;
    std::string script; // the steps after the request for the file
    std::optional<uint64_t> callerLimit;
    bool resume;
    uint64_t limit;
  } cases[] = {
      {"no length announced",
       R"(["send", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"], ["stream", "0123456789", 10000000]])",
       std::nullopt, false, 100000},
      {"chunks past the range's end",
       R"(["send", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"], ["request"],)"
       R"( ["send", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 999-4999/5000\r\n)" +
           chunkedHead,
       std::nullopt, true, 5000},
      {"the caller's limit below the length",
       R"(["send", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"], ["pattern", 5000]])", 3000,
       false, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vakdune::test::TempFolder folder("http-size-limit");
    vakdune::test::ScriptedHttpServer server(folder, R"([[["request"], )" + c.script + "]");
    DownloadFixture f("127.0.0.1", [](Settings& settings) { settings.maxDownloadSize = 100000; });
    if (c.resume) {
      f.work.write("f.bin", patternBytes(1000));
    }
    f.downloader->setSizeLimit(c.callerLimit);
    EXPECT_FALSE(f.downloader->download(server.url("/f.bin"), "f.bin", c.resume));
    EXPECT_TRUE(f.downloader->sizeLimitExceeded());
    EXPECT_EQ(f.read("f.bin").size(), c.limit);
    EXPECT_EQ(f.view.statusLines.back(), "The transfer was stopped at its size limit of " +
                                             std::to_string(c.limit) + " bytes.");
    EXPECT_TRUE(f.dialogs.shown().empty());
  }
}

} // namespace
