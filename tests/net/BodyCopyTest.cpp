// Both bodies, an HTTP answer's and an FTP data connection's, are copied by one piece:
// large receives, one write per receive, work events on a grid of 32,768-byte blocks
// however the peer cuts what it sends — an HTTP body's last, shorter block included, an
// FTP transfer's not.
#include "net/FtpDataConnection.h"
#include "net/HttpClient.h"
#include "net/Socket.h"
#include "net/WaitCancellation.h"
#include "platform/Stream.h"
#include "support/TempFolder.h"
#include "testing/MemoryConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string_view>

using namespace vakdune;
using namespace vakdune::net;
using Counts = std::vector<int64_t>;

namespace {

constexpr TimeLimit kLimit{1000};

// A memory target that counts its writes.
class CountingTarget final : public Stream {
public:
  [[nodiscard]] uint64_t size() const override { return bytes_.size(); }
  [[nodiscard]] uint64_t position() const override { return bytes_.position(); }
  void seek(uint64_t position) override { bytes_.seek(position); }
  [[nodiscard]] size_t read(std::span<std::byte> data) override { return bytes_.read(data); }
  [[nodiscard]] size_t write(std::span<const std::byte> data) override {
    ++writes;
    return bytes_.write(data);
  }
  void setSize(uint64_t size) override { bytes_.setSize(size); }
  [[nodiscard]] std::string text() const { return bytes_.text(); }

  size_t writes = 0;

private:
  MemoryStream bytes_;
};

// What a body read reports and writes.
struct Outcome {
  Counts work;
  size_t writes = 0;
  size_t receives = 0; // FTP only
  std::string body;
};

// Records the work events of a component in the outcome, calling the test's handler after
// each one (it may abort the transfer).
template <typename Component>
void recordWork(Component& component, Outcome& outcome,
                const std::function<void(Component&)>& onWork) {
  component.OnWork = [&outcome, &component, onWork](NetComponent&, TWorkMode, int64_t count) {
    outcome.work.push_back(count);
    if (onWork) {
      onWork(component);
    }
  };
}

void recordBody(const CountingTarget& target, Outcome& outcome) {
  outcome.writes = target.writes;
  outcome.body = target.text();
}

// How the bytes after an answer's head arrive: with seed 0 in one piece, otherwise in
// pieces of 1 to 1,000 bytes chosen from the seed; never together with what came before.
void feedApart(MemoryConnection& peer, std::string_view bytes, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pieceSize(1, 1000);
  while (!bytes.empty()) {
    const size_t size = seed == 0 ? bytes.size() : std::min(bytes.size(), pieceSize(random));
    peer.feedApart(bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
}

// An HTTP answer with this head and body, of which the first `withHead` bytes arrive
// together with the head and the rest apart (see feedApart).
Outcome fetchOverHttp(const std::string& head, const std::string& body, size_t withHead,
                      uint32_t seed, const std::function<void(THttpClient&)>& onWork = {}) {
  THttpClient client([&](const std::string&, uint16_t, TimeLimit, const StatusReport&) {
    auto connection = std::make_unique<MemoryConnection>(head + body.substr(0, withHead));
    feedApart(*connection, std::string_view(body).substr(withHead), seed);
    return connection;
  });
  Outcome outcome;
  recordWork(client, outcome, onWork);
  CountingTarget target;
  client.Get("http://example.com/f.zip", target);
  recordBody(target, outcome);
  return outcome;
}

std::string lengthHead(size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

Outcome fetchOverFtpData(const std::string& body, const std::function<void(MemoryConnection&)>& cut,
                         const std::function<void(FtpDataConnection&)>& onWork = {}) {
  auto connection = std::make_unique<MemoryConnection>(body);
  cut(*connection);
  MemoryConnection& peer = *connection;
  FtpDataConnection data(std::move(connection));
  Outcome outcome;
  recordWork(data, outcome, onWork);
  CountingTarget target;
  (void)data.readInto(target, kLimit);
  outcome.receives = peer.operations();
  recordBody(target, outcome);
  return outcome;
}

// An HTTP body raises an event after every block handed on: the first is what arrived with
// the head, the last the shorter rest; between them 32,768 bytes each, however the peer
// cuts the rest. A body of announced length and one that ends with the connection alike.
TEST(BodyCopyTest, AnHttpBodyRaisesAnEventAfterEveryBlockTheLastShorterOneIncluded) {
  const struct {
    size_t size;
    size_t withHead; // body bytes that arrive together with the head
    Counts work;
  } cases[] = {
      {0, 0, {}},
      {1000, 0, {1000}},
      {32768, 0, {32768}},
      {40000, 0, {32768, 40000}},
      {100000, 0, {32768, 65536, 98304, 100000}},
      {100000, 1000, {1000, 33768, 66536, 99304, 100000}},
  };
  const std::string untilClose = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  for (const auto& c : cases) {
    const std::string body = test::patternBytes(c.size);
    for (const std::string& head : {lengthHead(c.size), untilClose}) {
      for (uint32_t seed = 0; seed <= 3; ++seed) {
        SCOPED_TRACE(std::to_string(c.size) + "+" + std::to_string(c.withHead) + " seed " +
                     std::to_string(seed) + "\n" + head);
        const Outcome outcome = fetchOverHttp(head, body, c.withHead, seed);
        EXPECT_EQ(outcome.work, c.work);
        EXPECT_EQ(outcome.body, body);
      }
    }
  }
}

// Each chunk is a transfer of its own, whose events end with one at the chunk's size.
TEST(BodyCopyTest, EachChunkOfAnHttpBodyEndsWithOneEventAtItsSize) {
  const std::vector<size_t> sizes{40000, 1000, 100000};
  std::string body;
  std::string chunked;
  for (const size_t size : sizes) {
    const std::string chunk = test::patternBytes(size, body.size());
    std::ostringstream line;
    line << std::hex << size << "\r\n";
    chunked += line.str() + chunk + "\r\n";
    body += chunk;
  }
  chunked += "0\r\n\r\n";
  for (uint32_t seed = 0; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    THttpClient client([&](const std::string&, uint16_t, TimeLimit, const StatusReport&) {
      auto connection = std::make_unique<MemoryConnection>(
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
      feedApart(*connection, chunked, seed);
      return connection;
    });
    std::vector<Counts> transfers;
    client.OnWorkBegin = [&](NetComponent&, TWorkMode, int64_t) { transfers.emplace_back(); };
    client.OnWork = [&](NetComponent&, TWorkMode, int64_t count) {
      transfers.back().push_back(count);
    };
    MemoryStream target;
    client.Get("http://example.com/f.zip", target);
    EXPECT_EQ(target.text(), body);
    ASSERT_EQ(transfers.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
      const Counts& work = transfers[i];
      ASSERT_FALSE(work.empty());
      EXPECT_EQ(work.back(), static_cast<int64_t>(sizes[i]));
      EXPECT_TRUE(std::is_sorted(work.begin(), work.end()));
      EXPECT_EQ(std::adjacent_find(work.begin(), work.end()), work.end());
    }
  }
}

// An FTP data connection keeps its own rule: an event after every full block only, so a
// last, shorter block raises none and a file shorter than a block raises no event at all.
TEST(BodyCopyTest, AnFtpTransferRaisesAnEventPerFullBlockOnly) {
  const struct {
    size_t size;
    Counts work;
  } cases[] = {
      {0, {}},
      {5, {}},
      {32767, {}},
      {32768, {32768}},
      {40000, {32768}},
      {100000, {32768, 65536, 98304}},
      {size_t{3} * 32768, {32768, 65536, 98304}},
  };
  for (const auto& c : cases) {
    const std::string body = test::patternBytes(c.size);
    for (uint32_t seed = 0; seed <= 5; ++seed) {
      SCOPED_TRACE(std::to_string(c.size) + " seed " + std::to_string(seed));
      const auto cut = [seed](MemoryConnection& peer) {
        if (seed != 0) {
          peer.splitRandomly(seed, 1000);
        }
      };
      const Outcome outcome = fetchOverFtpData(body, cut);
      EXPECT_EQ(outcome.work, c.work);
      EXPECT_EQ(outcome.body, body);
    }
  }
}

TEST(BodyCopyTest, TheSocketIsReadInLargePiecesEachWrittenOnce) {
  // The peer hands out as much as is asked for: 1 MiB takes four receives of 256 KiB.
  const std::string body = test::patternBytes(1 << 20);
  const auto whole = [](MemoryConnection&) {};
  const Outcome ftp = fetchOverFtpData(body, whole);
  EXPECT_EQ(ftp.writes, 4U);
  EXPECT_EQ(ftp.receives, 5U); // the last meets the close
  EXPECT_EQ(ftp.work.size(), 32U);
  EXPECT_EQ(ftp.body, body);

  // Small pieces: one write per receive, never more.
  const auto small = [](MemoryConnection& peer) { peer.splitRandomly(3, 1000); };
  const Outcome pieces = fetchOverFtpData(body, small);
  EXPECT_EQ(pieces.writes + 1, pieces.receives);
}

TEST(BodyCopyTest, AnAbortFromAWorkEventKeepsTheBlocksReported) {
  // The whole body arrives in one receive after the head; the handler aborts at the
  // first block (HTTP) or the second (FTP).
  const std::string body = test::patternBytes(200000);
  const auto whole = [](MemoryConnection&) {};
  const Outcome http = fetchOverHttp(lengthHead(body.size()), body, 0, 0, [](THttpClient& client) {
    if (client.Connected()) {
      client.Disconnect();
    }
  });
  EXPECT_EQ(http.work, Counts{32768});
  EXPECT_EQ(http.body, test::patternBytes(32768));

  int events = 0;
  const Outcome ftp = fetchOverFtpData(body, whole, [&](FtpDataConnection& data) {
    if (++events == 2) {
      data.close();
    }
  });
  EXPECT_EQ(ftp.work, (Counts{32768, 65536}));
  EXPECT_EQ(ftp.body, test::patternBytes(65536));
}

// A wait ended from outside (Abort in the window, an interrupt) leaves the target as an
// abort from a work event does: the blocks reported and nothing after them, however many
// bytes had arrived behind the last one.
TEST(BodyCopyTest, ACancelledWaitKeepsTheBlocksReported) {
  Socket listener = Socket::listen({"127.0.0.1", 0}, 1);
  Socket sender = Socket::connect(listener.localAddress(), kLimit);
  FtpDataConnection data(std::make_unique<Socket>(listener.accept(kLimit)));
  sender.sendText(test::patternBytes(40000)); // and then nothing, for as long as it takes
  Outcome outcome;
  recordWork<FtpDataConnection>(data, outcome, {});
  WaitCancellation cancellation;
  cancellation.whileWaiting = [&] {
    if (!outcome.work.empty()) {
      cancellation.cancel();
    }
  };
  CountingTarget target;
  {
    const CancellableWaits scope(cancellation);
    EXPECT_THROW((void)data.readInto(target, kNoTimeLimit), EWaitCancelled);
  }
  EXPECT_EQ(outcome.work, Counts{32768});
  EXPECT_EQ(target.text(), test::patternBytes(32768));
}

} // namespace
