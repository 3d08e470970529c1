#include "DownloadFixture.h"
#include "app/download/ResumeRecord.h"
#include "net/HttpClient.h"
#include "net/HttpErrors.h"
#include "platform/Exception.h"
#include "support/ErrorOf.h"
#include "support/Nginx.h"
#include "support/SameBytes.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // The files' times lie two hours back, far enough for their validators to prove a version.
  HttpDownload() {
    server.put("small.bin", patternBytes(5000));
    server.put("big.zip", patternBytes(kBigSize, 3));
    for (const char* name : {"small.bin", "big.zip"}) {
      const std::filesystem::path path = server.path(name);
      std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) -
                                                 std::chrono::hours(2));
    }
  }

  // The record a download of the file would have made, from the server's answer to HEAD.
  ResumeRecord recordOf(const std::string& name) {
    net::THttpClient client;
    client.Head(server.url("/" + name));
    ResumeRecord record;
    record.address = server.url("/" + name);
    record.remoteSize = client.Response.ContentLength;
    record.etag = client.Response.header("ETag");
    record.lastModified = client.Response.header("Last-Modified");
    record.date = client.Response.header("Date");
    return record;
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
  SaveResumeRecord("small.bin", recordOf("small.bin"));
  EXPECT_TRUE(f.downloader->download(server.url("/small.bin"), "small.bin", true));
  EXPECT_EQ(f.read("small.bin"), patternBytes(5000));
  // The first size request made the record.
  EXPECT_EQ(requests(3),
            (std::vector<std::string>{"HEAD 200 -", "HEAD 200 -", "GET 206 bytes=999-5000"}));
  // The display runs over the whole file, the part on disk included.
  EXPECT_EQ(f.view.progressMaximum, 5000);
  EXPECT_EQ(f.view.progressPosition, 5000);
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

// A server to interrupt a download from: nginx, or the scripted server serving a folder
// with the validators of one of its modes.
class ResumeSite {
public:
  explicit ResumeSite(const char* validators) {
    if (validators == nullptr) {
      nginx_.emplace();
      return;
    }
    std::filesystem::create_directories(folder_.path() / "site");
    scripted_.emplace(folder_, R"({"serve": ")" + (folder_.path() / "site").string() +
                                   R"(", "validators": ")" + validators + R"("})");
  }

  [[nodiscard]] std::string url(const std::string& path) const {
    return nginx_ ? nginx_->url(path) : scripted_->url(path);
  }
  [[nodiscard]] std::filesystem::path file(const std::string& name) const {
    return nginx_ ? std::filesystem::path(nginx_->path(name)) : folder_.path() / "site" / name;
  }
  void put(const std::string& name, const std::string& bytes) const {
    vakdune::test::writeFile(file(name), bytes);
  }
  // The "METHOD STATUS RANGE" of each answered request, once `expected` are logged (nginx
  // logs a request when it has ended).
  [[nodiscard]] std::vector<std::string> requests(size_t expected) const {
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < 100 && lines.size() < expected; ++attempt) {
      lines.clear();
      std::istringstream in(nginx_ ? nginx_->accessLog() : scripted_->log());
      for (std::string line; std::getline(in, line);) {
        // nginx puts the connection and the request's number in front.
        lines.push_back(nginx_ ? line.substr(line.find(' ', line.find(' ') + 1) + 1) : line);
      }
      if (lines.size() < expected) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return lines;
  }

private:
  vakdune::test::TempFolder folder_{"resume-site"};
  std::optional<NginxServer> nginx_;
  std::optional<vakdune::test::ScriptedHttpServer> scripted_;
};

// A download is interrupted in the middle of the file; the file is then left alone, or
// replaced by another of the same size — within the same second, so that its time and
// size stay, or an hour later. The resume continues the part only where the server proves
// that the file is still the one the part came from; everywhere else the result is the
// new file, byte for byte, never two versions joined.
TEST(HttpResume, APartIsContinuedOnlyWhereTheServerProvesTheFileUnchanged) {
  const std::string original = patternBytes(kBigSize, 3);
  const std::string replacement = patternBytes(kBigSize, 5);
  enum class Change { None, SameSecond, HourLater };
  const std::string noValidator = "The server names no file time or strong ETag to check the "
                                  "part by; downloading it from the start";
  const std::string tooRecent = "The remote file's time lies too close to when the part was "
                                "recorded to prove it unchanged; downloading it from the start";
  const std::string changed = "The remote file has changed; downloading it from the start";
  const struct {
    const char* name;
    const char* validators; // the scripted server's mode; nullptr: nginx
    bool old;               // the file's time lies two hours back
    Change change;
    bool resumed;
    std::string why; // the status line that says why the part is not continued
    size_t requests; // answered by the server for both downloads
  } cases[] = {
      {"no validators", "none", false, Change::SameSecond, false, noValidator, 2},
      {"a weak ETag only", "weak-etag", false, Change::SameSecond, false, noValidator, 2},
      {"a Last-Modified less than 60 s old", "last-modified", false, Change::SameSecond, false,
       tooRecent, 2},
      {"nginx, an ETag of time and size", nullptr, false, Change::SameSecond, false, tooRecent, 2},
      {"If-Range ignored, a partial answer of the new file", "ignores-if-range", false,
       Change::SameSecond, false, changed, 4},
      {"nginx, replaced an hour later", nullptr, true, Change::HourLater, false, "", 3},
      {"an old Last-Modified, left alone", "last-modified", true, Change::None, true, "", 3},
      {"nginx, an old file left alone", nullptr, true, Change::None, true, "", 3},
      {"If-Range ignored, left alone", "ignores-if-range", false, Change::None, true, "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ResumeSite site(c.validators);
    site.put("big.zip", original);
    const std::filesystem::path path = site.file("big.zip");
    if (c.old) {
      std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) -
                                                 std::chrono::hours(2));
    }
    const auto time = std::filesystem::last_write_time(path);
    DownloadFixture f("127.0.0.1");
    int rounds = 0;
    f.view.onEvents = [&] {
      if (++rounds == 1) {
        f.downloader->requestAbort();
      }
    };
    EXPECT_FALSE(f.downloader->download(site.url("/big.zip"), "big.zip", false));
    ASSERT_LT(f.read("big.zip").size(), kBigSize);
    ASSERT_TRUE(f.exists("big.zip.resume"));

    if (c.change != Change::None) {
      site.put("big.zip", replacement);
      std::filesystem::last_write_time(
          path, c.change == Change::SameSecond ? time : time + std::chrono::hours(1));
    }
    f.view.onEvents = nullptr;
    f.view.statusLines.clear();
    EXPECT_TRUE(f.downloader->download(site.url("/big.zip"), "big.zip", true));
    EXPECT_TRUE(vakdune::test::sameBytes(f.read("big.zip"),
                                         c.change == Change::None ? original : replacement));
    const std::vector<std::string>& status = f.view.statusLines;
    const auto anew = [](const std::string& line) {
      return line.ends_with("downloading it from the start");
    };
    if (c.why.empty()) {
      EXPECT_EQ(std::count_if(status.begin(), status.end(), anew), 0);
    } else {
      EXPECT_EQ(std::count(status.begin(), status.end(), c.why), 1);
    }
    const std::vector<std::string> answered = site.requests(c.requests);
    ASSERT_EQ(answered.size(), c.requests);
    EXPECT_TRUE(answered.back().starts_with(c.resumed ? "GET 206 bytes=" : "GET 200 "))
        << answered.back();
    EXPECT_FALSE(f.exists("big.zip.resume"));
  }
}

// A part is continued only from the address it came from, and only by its record: a part
// of another version of the file, without a record or with one made for another address
// (fetched over FTP from another host), is replaced whole.
TEST(HttpResume, APartWithoutItsRecordOrFromAnotherAddressIsFetchedWhole) {
  NginxServer server;
  server.put("big.zip", patternBytes(kBigSize, 3));
  const std::filesystem::path path = server.path("big.zip");
  std::filesystem::last_write_time(path,
                                   std::filesystem::last_write_time(path) - std::chrono::hours(2));
  const struct {
    const char* name;
    std::optional<std::string> recordedAddress;
    const char* why;
  } cases[] = {
      {"no record", std::nullopt,
       "The part has no resume record to check it by; downloading it from the start"},
      {"a record of another address", "ftp://127.0.0.2:2121/pub/big.zip",
       "The part came from another address; downloading it from the start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadFixture f("127.0.0.1");
    f.work.write("big.zip", patternBytes(100000, 9));
    if (c.recordedAddress) {
      ResumeRecord record;
      record.address = *c.recordedAddress;
      record.remoteSize = static_cast<int64_t>(kBigSize);
      record.modified = "20200101000000";
      record.recorded = "20260101000000";
      SaveResumeRecord("big.zip", record);
    }
    EXPECT_TRUE(f.downloader->download(server.url("/big.zip"), "big.zip", true));
    EXPECT_TRUE(vakdune::test::sameBytes(f.read("big.zip"), patternBytes(kBigSize, 3)));
    const std::vector<std::string>& status = f.view.statusLines;
    EXPECT_EQ(std::count(status.begin(), status.end(), c.why), 1);
  }
}

// A partial answer that does not continue the part on disk is refused before any of its
// bytes is written: the size request said 5000 and, where there is one, so does the record.
TEST(HttpDownloadFaults, PartialAnswersThatDoNotContinueThePartAreRefused) {
  const struct {
    const char* name;
    int64_t recordedSize;
    const char* answer; // JSON-escaped for the script
    const char* error;
  } cases[] = {
      {"another offset", 5000,
       R"(HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4999/5000\r\n)"
       R"(ETag: \"abc\"\r\nContent-Length: 5000\r\n\r\n)",
       "The server's partial answer does not start at the requested byte."},
      {"another total than recorded", 5000,
       R"(HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 999-5999/6000\r\n)"
       R"(ETag: \"abc\"\r\nContent-Length: 5001\r\n\r\n)",
       "The server's partial answer belongs to a file of another length."},
      {"another total than the size request's, the record's unknown", -1,
       R"(HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 999-5999/6000\r\n)"
       R"(ETag: \"abc\"\r\nContent-Length: 5001\r\n\r\n)",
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
    ResumeRecord record;
    record.address = server.url("/f.bin");
    record.remoteSize = c.recordedSize;
    record.etag = "\"abc\"";
    SaveResumeRecord("f.bin", record);
    EXPECT_EQ(vakdune::test::errorOf(
                  [&] { (void)f.downloader->download(server.url("/f.bin"), "f.bin", true); }),
              c.error);
    EXPECT_EQ(f.read("f.bin"), patternBytes(1000));
    EXPECT_NE(server.log().find("> If-Range: \"abc\"\n"), std::string::npos) << server.log();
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
  ResumeRecord record;
  record.address = server.url("/f.bin");
  record.remoteSize = 5000;
  record.etag = "\"abc\"";
  SaveResumeRecord("f.bin", record);
  EXPECT_FALSE(f.downloader->download(server.url("/f.bin"), "f.bin", true));
  const std::vector<std::string>& status = f.view.statusLines;
  EXPECT_NE(std::find(status.begin(), status.end(), "The remote file changed during the transfer."),
            status.end());
  EXPECT_TRUE(f.exists("f.bin.resume"));
}

// No transfer grows past its size limit: the length or the range end its answer
// announces (a range also for a body in chunks), the size request's length,
// MaxDownloadSize for an answer that announces none, and the caller's limit below all of
// them. The file holds what fits, the transfer is not completed, and the status list names
// the limit.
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
       R"(["send", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nETag: \"abc\"\r\n\r\n"],)"
       R"( ["request"], ["send", "HTTP/1.1 206 Partial Content\r\nETag: \"abc\"\r\n)"
       R"(Content-Range: bytes 999-4999/5000\r\n)" +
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
      ResumeRecord record;
      record.address = server.url("/f.bin");
      record.remoteSize = 5000;
      record.etag = "\"abc\"";
      SaveResumeRecord("f.bin", record);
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
