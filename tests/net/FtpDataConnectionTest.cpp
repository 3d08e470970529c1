// The data connection of a retrieve over a scripted peer in memory: the order of its
// work events, the cut of the target, and which error leaves it when several arise.
#include "net/FtpDataConnection.h"

#include "platform/Exception.h"
#include "support/ErrorOf.h"
#include "support/TempFolder.h"
#include "testing/MemoryConnection.h"

#include <gtest/gtest.h>

using namespace vakdune;
using namespace vakdune::net;
using Lines = std::vector<std::string>;

namespace {

constexpr TimeLimit kLimit{1000};

struct DataCase {
  const char* name;
  size_t failingRead;   // the receive that fails with 10054 (0: none; the server closes)
  bool endHandlerFails; // the end handler raises "end refused"
  size_t arrived;       // the bytes received before the read ended
  std::string error;
  Lines events;
};

// The old content goes before the first byte arrives, so the end handler sees only what
// arrived, however the read ended.
TEST(FtpDataConnectionTest, TheEndEventSeesOnlyWhatArrivedAndTheFirstErrorWins) {
  const std::string reset = "Socket Error # 10054\r\nConnection reset by peer.";
  // The server sends 40,000 bytes in pieces of 10,000: the fourth receive passes the
  // first block, the fifth meets the close.
  const DataCase cases[] = {
      {"complete", 0, false, 40000, "", {"begin 0", "work 32768", "end at size 40000"}},
      {"the end handler fails",
       0,
       true,
       40000,
       "end refused",
       {"begin 0", "work 32768", "end at size 40000"}},
      {"the read fails", 5, false, 40000, reset, {"begin 0", "work 32768", "end at size 40000"}},
      {"the read fails, then the end handler",
       5,
       true,
       40000,
       reset,
       {"begin 0", "work 32768", "end at size 40000"}},
      {"the read fails in the first block",
       2,
       true,
       10000,
       reset,
       {"begin 0", "end at size 10000"}},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = std::make_unique<MemoryConnection>(test::patternBytes(40000));
    peer->splitEvery(10000);
    if (c.failingRead != 0) {
      peer->failOperation(c.failingRead);
    }
    FtpDataConnection data(std::move(peer));
    MemoryStream target(std::string(100000, 'x'));
    Lines events;
    data.OnWorkBegin = [&](NetComponent&, TWorkMode, int64_t total) {
      events.push_back("begin " + std::to_string(total));
    };
    data.OnWork = [&](NetComponent&, TWorkMode, int64_t count) {
      events.push_back("work " + std::to_string(count));
    };
    data.OnWorkEnd = [&](NetComponent&, TWorkMode) {
      events.push_back("end at size " + std::to_string(target.size()));
      if (c.endHandlerFails) {
        throw Exception("end refused");
      }
    };
    EXPECT_EQ(test::errorOf([&] { (void)data.readInto(target, kLimit); }), c.error);
    EXPECT_EQ(events, c.events);
    // Every byte that arrived was written, and the old content behind it is gone.
    EXPECT_EQ(target.text(), test::patternBytes(c.arrived));
    EXPECT_FALSE(data.isOpen());
  }
}

} // namespace
