#include "net/Socket.h"

#include "net/ClientConnection.h"
#include "net/ConnectionRace.h"
#include "net/NetErrors.h"
#include "net/WaitCancellation.h"
#include "support/Ports.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace vakdune::net;
using namespace std::chrono_literals;

namespace {

std::string receiveText(Connection& connection, size_t max, TimeLimit limit = 5000ms) {
  std::string text(max, '\0');
  const size_t count =
      connection.receive({reinterpret_cast<std::byte*>(text.data()), text.size()}, limit);
  text.resize(count);
  return text;
}

struct Pair {
  explicit Pair(const std::string& loopback = "127.0.0.1")
      : listener(Socket::listen({loopback, 0}, 15)) {}
  Socket listener;
  Socket client = Socket::connect(listener.localAddress(), 5000ms);
  Socket server = listener.accept(5000ms);
};

// An address whose connects go unanswered, as behind a router that drops packets: a
// listener whose queue is full drops every further handshake.
class UnansweredAddress {
public:
  UnansweredAddress() : listener_(Socket::listen({"127.0.0.1", 0}, 0)) {
    for (int attempt = 0; attempt < 64; ++attempt) {
      try {
        fillers_.push_back(Socket::connect(endpoint(), 300ms));
      } catch (const ESocketError& e) {
        EXPECT_EQ(e.LastError(), kWsaTimedOut);
        return;
      }
    }
    ADD_FAILURE() << "the listener's queue never filled";
  }
  [[nodiscard]] Endpoint endpoint() const { return listener_.localAddress(); }

private:
  Socket listener_;
  std::vector<Socket> fillers_;
};

using Clock = std::chrono::steady_clock;

std::vector<std::string> reportedTexts(const std::function<void(const StatusReport&)>& action) {
  std::vector<std::string> texts;
  action([&](TNetStatus, const std::string& text) { texts.push_back(text); });
  return texts;
}

TEST(SocketTest, BytesTravelBothWaysAndTheEndsKnowTheirAddresses) {
  for (const std::string loopback : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(loopback);
    Pair pair(loopback);
    pair.client.sendText("hello");
    EXPECT_EQ(receiveText(pair.server, 100), "hello");
    pair.server.sendText("world");
    EXPECT_EQ(receiveText(pair.client, 100), "world");

    EXPECT_EQ(pair.client.peerAddress(), pair.listener.localAddress());
    EXPECT_EQ(pair.server.peerAddress(), pair.client.localAddress());
    EXPECT_EQ(pair.client.localAddress().address, loopback);
    EXPECT_NE(pair.listener.localAddress().port, 0);
  }
}

TEST(SocketTest, AnOrderlyCloseReadsAsZeroAndAClosedSocketRefusesWork) {
  Pair pair;
  pair.server.close();
  EXPECT_FALSE(pair.server.isOpen());
  EXPECT_EQ(receiveText(pair.client, 10), "");
  EXPECT_THROW(pair.server.sendText("x"), ESocketError);
  pair.server.close(); // a second close is harmless
}

TEST(SocketTest, TimeLimitsOfReadAndAccept) {
  Pair pair;
  EXPECT_THROW((void)receiveText(pair.client, 10, 50ms), EReadTimeout);
  EXPECT_THROW((void)pair.listener.accept(50ms), EReadTimeout);
  try {
    (void)receiveText(pair.client, 10, 20ms);
  } catch (const EReadTimeout& e) {
    EXPECT_EQ(e.message(), "Read Timeout");
  }
  // A later read without a limit waits for as long as it takes.
  std::thread late([&] {
    std::this_thread::sleep_for(100ms);
    pair.server.sendText("late");
  });
  EXPECT_EQ(receiveText(pair.client, 10, kNoTimeLimit), "late");
  late.join();
}

TEST(SocketTest, ARefusedConnectionCarriesTheWindowsNumberAndText) {
  const uint16_t port = vakdune::test::freeLoopbackPort();
  for (const TimeLimit limit : {0ms, 2000ms}) {
    try {
      (void)Socket::connect({"127.0.0.1", port}, limit);
      FAIL() << "connected to a closed port";
    } catch (const ESocketError& e) {
      EXPECT_EQ(e.LastError(), 10061);
      EXPECT_EQ(e.message(), "Socket Error # 10061\r\nConnection refused.");
    }
  }
}

TEST(SocketTest, ErrorNumbersAndTexts) {
  struct Case {
    int errnoValue;
    int number;
    const char* message;
  };
  const Case cases[] = {
      {ECONNREFUSED, 10061, "Socket Error # 10061\r\nConnection refused."},
      {ETIMEDOUT, 10060, "Socket Error # 10060\r\nConnection timed out."},
      {ECONNRESET, 10054, "Socket Error # 10054\r\nConnection reset by peer."},
      {EHOSTUNREACH, 10065, "Socket Error # 10065\r\nNo route to host."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(socketErrorFromErrno(c.errnoValue), c.number);
    EXPECT_EQ(ESocketError(c.number).message(), c.message);
  }
  EXPECT_EQ(ESocketError(kWsaHostNotFound).message(), "Socket Error # 11001\r\nHost not found.");
  EXPECT_EQ(EConnClosedGracefully().message(), "Connection Closed Gracefully.");
  EXPECT_EQ(EMaxLineExceeded().message(), "Max line length exceeded.");
}

TEST(SocketTest, ConnectingReportsItsStepsAndANumericHostNeedsNoResolving) {
  Socket listener = Socket::listen({"127.0.0.1", 0}, 15);
  std::vector<std::string> texts;
  const StatusReport report = [&](TNetStatus, const std::string& text) { texts.push_back(text); };

  Channel channel;
  channel.attach(connectWithStatus("127.0.0.1", listener.localAddress().port, 5000ms, report),
                 "127.0.0.1", listener.localAddress().port);
  disconnectWithStatus(channel, report);
  EXPECT_FALSE(channel.holdsConnection());
  EXPECT_EQ(texts, (std::vector<std::string>{"Connecting to 127.0.0.1.", "Connected.",
                                             "Disconnecting.", "Disconnected."}));

  texts.clear();
  const auto connection =
      connectWithStatus("localhost", listener.localAddress().port, 5000ms, report);
  EXPECT_EQ(texts, (std::vector<std::string>{"Resolving hostname localhost.",
                                             "Connecting to 127.0.0.1.", "Connected."}));
}

TEST(SocketTest, HostFormsNameTheNumericAddressOrAreResolved) {
  struct Case {
    const char* host;
    bool numeric;
    const char* withoutBrackets;
  };
  const Case cases[] = {
      {"127.0.0.1", true, "127.0.0.1"},
      {"::1", true, "::1"},
      {"[::1]", false, "::1"},
      {"[2001:db8::7]", false, "2001:db8::7"},
      {"localhost", false, "localhost"},
      {"[", false, "["},
      {"[]", false, ""},
      {"::1]", false, "::1]"},
      {"1.2.3", false, "1.2.3"},
      {"[::1", false, "[::1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(Socket::isNumericAddress(c.host), c.numeric);
    EXPECT_EQ(withoutBrackets(c.host), c.withoutBrackets);
  }
  const std::vector<Endpoint> found = Socket::resolve("localhost", 21);
  EXPECT_FALSE(found.empty());
  for (const Endpoint& endpoint : found) {
    EXPECT_EQ(endpoint.port, 21);
  }
}

TEST(SocketTest, ABracketedIpv6HostConnectsWithoutResolving) {
  Socket listener = Socket::listen({"::1", 0}, 15);
  const uint16_t port = listener.localAddress().port;
  const auto texts = reportedTexts([&](const StatusReport& report) {
    const auto connection = connectWithStatus("[::1]", port, 5000ms, report);
    EXPECT_EQ(connection->peerAddress(), (Endpoint{"::1", port}));
  });
  EXPECT_EQ(texts, (std::vector<std::string>{"Connecting to ::1.", "Connected."}));
}

TEST(SocketTest, AddressesAreTriedWithTheFamiliesTakingTurns) {
  const Endpoint a4{"10.0.0.1", 1};
  const Endpoint b4{"10.0.0.2", 1};
  const Endpoint c4{"10.0.0.3", 1};
  const Endpoint a6{"2001:db8::1", 1};
  const Endpoint b6{"2001:db8::2", 1};
  struct Case {
    std::vector<Endpoint> resolved;
    std::vector<Endpoint> tried;
  };
  const Case cases[] = {
      {{}, {}},
      {{a4}, {a4}},
      {{a6, b6, a4, b4}, {a6, a4, b6, b4}},
      {{a4, b4, c4, a6}, {a4, a6, b4, c4}},
      {{a4, a6, b6}, {a4, a6, b6}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(interleaveFamilies(c.resolved), c.tried);
  }
}

// The first address never answers; the second joins after its head start and wins,
// long before the first's connect limit.
TEST(SocketTest, AnUnansweredFirstAddressDoesNotHoldUpTheNext) {
  const UnansweredAddress silent;
  Socket listener = Socket::listen({"::1", 0}, 15);
  const uint16_t port = listener.localAddress().port;
  const Resolver resolver = [&](const std::string& host, uint16_t) {
    EXPECT_EQ(host, "update.example");
    return std::vector<Endpoint>{silent.endpoint(), {"::1", port}};
  };
  const auto started = Clock::now();
  const auto texts = reportedTexts([&](const StatusReport& report) {
    const auto connection =
        connectWithStatusUsing(resolver, "update.example", port, 30'000ms, report);
    EXPECT_EQ(connection->peerAddress().address, "::1");
  });
  EXPECT_LT(Clock::now() - started, 15s);
  EXPECT_EQ(texts, (std::vector<std::string>{"Resolving hostname update.example.",
                                             "Connecting to 127.0.0.1.", "Connecting to ::1.",
                                             "Connected."}));
}

TEST(SocketTest, WhenEveryAddressFailsTheLastFailureIsRaised) {
  const UnansweredAddress silent;
  const uint16_t closedPort = vakdune::test::freeLoopbackPort();
  struct Case {
    const char* what;
    std::vector<Endpoint> peers;
    int error;
  };
  // The refusal comes at once, so the unanswered attempt is the one that fails last.
  const Case cases[] = {
      {"refused twice", {{"127.0.0.1", closedPort}, {"::1", closedPort}}, kWsaConnRefused},
      {"refused, then unanswered", {{"127.0.0.1", closedPort}, silent.endpoint()}, kWsaTimedOut},
      {"unanswered, then refused", {silent.endpoint(), {"127.0.0.1", closedPort}}, kWsaTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> tried;
    try {
      (void)connectFirstOf(c.peers, 400ms,
                           [&](const Endpoint& peer) { tried.push_back(peer.address); });
      ADD_FAILURE() << "connected";
    } catch (const ESocketError& e) {
      EXPECT_EQ(e.LastError(), c.error);
    }
    EXPECT_EQ(tried.size(), c.peers.size());
  }
  EXPECT_THROW((void)connectFirstOf({}, 400ms), ESocketError);
}

TEST(SocketTest, CancellationEndsEveryKindOfWaitAtOnce) {
  const UnansweredAddress silent;
  Pair pair;
  struct Case {
    const char* what;
    std::function<void()> wait;
  };
  const Case cases[] = {
      {"read", [&] { (void)receiveText(pair.client, 10, kNoTimeLimit); }},
      {"accept", [&] { (void)pair.listener.accept(kNoTimeLimit); }},
      {"connect", [&] { (void)Socket::connect(silent.endpoint(), kNoTimeLimit); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaitCancellation cancellation;
    int slices = 0;
    // The owner's turn between slices is where a window sees the click on Exit.
    cancellation.whileWaiting = [&] {
      if (++slices == 3) {
        cancellation.cancel();
      }
    };
    const CancellableWaits scope(cancellation);
    EXPECT_THROW(c.wait(), EWaitCancelled);
    EXPECT_EQ(slices, 3);
    // Cancelled stays cancelled: the next wait ends before it begins.
    EXPECT_THROW(c.wait(), EWaitCancelled);
    cancellation.reset();
    EXPECT_FALSE(cancellation.cancelled());
  }
  EXPECT_EQ(CancellableWaits::current(), nullptr);
}

// A peer that sends a byte every few milliseconds ends every wait before a slice has
// passed; the owner still gets its turns, so a window hears Abort during such a transfer.
// The peer trickles until the owner has had three turns, or gives up after 2,000 bytes
// (20 s at the least), which only a peer that starves the owner reaches.
TEST(SocketTest, TheOwnerGetsItsTurnWhileBytesTrickleIn) {
  Pair pair;
  constexpr int kMostBytes = 2000;
  constexpr int kTurnsWanted = 3;
  std::atomic<int> turns = 0;
  std::thread trickle([&pair, &turns] {
    for (int i = 0; i < kMostBytes && turns < kTurnsWanted; ++i) {
      pair.server.sendText("x");
      std::this_thread::sleep_for(10ms);
    }
    pair.server.close();
  });
  WaitCancellation cancellation;
  cancellation.whileWaiting = [&turns] { ++turns; };
  {
    const CancellableWaits scope(cancellation);
    while (!receiveText(pair.client, 100).empty()) {
    }
  }
  trickle.join();
  EXPECT_GE(turns, kTurnsWanted);
}

TEST(SocketTest, CancellableWaitsStillDeliverDataAndKeepTheirLimits) {
  Pair pair;
  WaitCancellation cancellation;
  cancellation.whileWaiting = [] {};
  const CancellableWaits scope(cancellation);
  pair.server.sendText("ready");
  EXPECT_EQ(receiveText(pair.client, 10, kNoTimeLimit), "ready");
  EXPECT_THROW((void)receiveText(pair.client, 10, 120ms), EReadTimeout);
  pair.server.close();
  EXPECT_EQ(receiveText(pair.client, 10), "");
  EXPECT_EQ(EWaitCancelled().message(), "Operation cancelled.");
}

} // namespace
