#include "net/Socket.h"

#include "net/ClientConnection.h"
#include "net/NetErrors.h"
#include "support/Ports.h"

#include <gtest/gtest.h>

#include <array>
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
  Socket listener = Socket::listen({"127.0.0.1", 0}, 15);
  Socket client = Socket::connect(listener.localAddress(), 5000ms);
  Socket server = listener.accept(5000ms);
};

TEST(SocketTest, BytesTravelBothWaysAndTheEndsKnowTheirAddresses) {
  Pair pair;
  pair.client.sendText("hello");
  EXPECT_EQ(receiveText(pair.server, 100), "hello");
  pair.server.sendText("world");
  EXPECT_EQ(receiveText(pair.client, 100), "world");

  EXPECT_EQ(pair.client.peerAddress(), pair.listener.localAddress());
  EXPECT_EQ(pair.server.peerAddress(), pair.client.localAddress());
  EXPECT_EQ(pair.client.localAddress().address, "127.0.0.1");
  EXPECT_NE(pair.listener.localAddress().port, 0);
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

} // namespace
