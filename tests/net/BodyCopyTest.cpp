// Both bodies, an HTTP answer's and an FTP data connection's, are copied by one piece:
// large receives, one write per receive, one work event per full block of 32,768 bytes,
// however the peer cuts what it sends.
#include "net/FtpDataConnection.h"
#include "net/HttpClient.h"
#include "platform/Stream.h"
#include "support/TempFolder.h"
#include "testing/MemoryConnection.h"

#include <gtest/gtest.h>

#include <memory>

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

Outcome fetchOverHttp(const std::string& body, const std::function<void(MemoryConnection&)>& cut,
                      const std::function<void(THttpClient&)>& onWork = {}) {
  THttpClient client([&](const std::string&, uint16_t, TimeLimit, const StatusReport&) {
    auto connection = std::make_unique<MemoryConnection>(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    cut(*connection);
    return connection;
  });
  Outcome outcome;
  recordWork(client, outcome, onWork);
  CountingTarget target;
  client.Get("http://example.com/f.zip", target);
  recordBody(target, outcome);
  return outcome;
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

TEST(BodyCopyTest, OneWorkEventPerFullBlockWhateverThePieces) {
  const struct {
    size_t size;
    Counts work;
  } cases[] = {
      {5, {}},
      {32767, {}},
      {32768, {32768}},
      {40000, {32768}},
      {100000, {32768, 65536, 98304}},
      {size_t{3} * 32768, {32768, 65536, 98304}},
  };
  for (const auto& c : cases) {
    const std::string body = test::patternBytes(c.size);
    for (uint32_t seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(std::to_string(c.size) + " seed " + std::to_string(seed));
      const auto cut = [seed](MemoryConnection& peer) { peer.splitRandomly(seed, 1000); };
      for (const Outcome& outcome : {fetchOverHttp(body, cut), fetchOverFtpData(body, cut)}) {
        EXPECT_EQ(outcome.work, c.work);
        EXPECT_EQ(outcome.body, body);
      }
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
  // The whole body arrives in one receive; the handler aborts at the second block.
  const std::string body = test::patternBytes(200000);
  const auto whole = [](MemoryConnection&) {};
  const Outcome http = fetchOverHttp(body, whole, [](THttpClient& client) {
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

} // namespace
