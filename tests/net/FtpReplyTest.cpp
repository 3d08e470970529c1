// The reply reader and the login dialogue over a scripted peer in memory, with the
// peer's bytes split at arbitrary points.
#include "net/FtpReply.h"

#include "net/FtpClient.h"
#include "support/NetEventLog.h"
#include "testing/MemoryConnection.h"

#include <gtest/gtest.h>

using namespace vakdune;
using namespace vakdune::net;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

// Holds the code and lines of an FtpReply, so whole reply lists can be compared with the
// operator== below.
struct Expected {
  int code;
  Lines lines;
};

// Reads every reply the peer holds; the last read meets the peer's close.
std::vector<Expected> readAll(MemoryConnection& peer) {
  // Each read may take up to 1000 ms. Only EConnClosedGracefully ends the loop, and any other
  // exception escapes and fails the test.
  ReceiveBuffer input(peer);
  FtpReplyReader reader(input);
  std::vector<Expected> replies;
  for (;;) {
    try {
      FtpReply reply = reader.read(1000ms);
      replies.push_back({reply.code, reply.lines});
    } catch (const EConnClosedGracefully&) {
      return replies;
    }
  }
}

// "231 not the end" is taken into the 230 reply because its code differs, and a reply ends only at
// a line starting "230 ". "abc garbage" has no numeric code and reads as code 0, and a bare "213"
// with no text is still a complete reply.
constexpr const char* kDialogue = "220 ready\r\n"
                                  "230-Welcome\r\n"
                                  "230-  with 230 inside\r\n"
                                  "231 not the end\r\n"
                                  "230 end\r\n"
                                  "200 Type set to I\n" // a bare LF ends a line too
                                  "215 UNIX\r\n"
                                  "abc garbage\r\n"
                                  "213\r\n";

std::vector<Expected> expectedReplies() {
  return {
      {220, {"220 ready"}},
      {230, {"230-Welcome", "230-  with 230 inside", "231 not the end", "230 end"}},
      {200, {"200 Type set to I"}},
      {215, {"215 UNIX"}},
      {0, {"abc garbage"}},
      {213, {"213"}},
  };
}

bool operator==(const Expected& a, const Expected& b) {
  return a.code == b.code && a.lines == b.lines;
}

// The second argument of splitRandomly runs from 1 to 17 as the seed changes (seed 16 gives 17,
// seed 17 gives 1). The unsplit and one-byte-per-piece reads at the end cover the two extremes.
TEST(FtpReplyTest, RepliesSplitAtAnyPointReadTheSame) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    MemoryConnection peer(kDialogue);
    peer.splitRandomly(seed, 1 + seed % 17);
    const auto replies = readAll(peer);
    ASSERT_TRUE(replies == expectedReplies()) << "seed " << seed;
  }
  MemoryConnection whole(kDialogue);
  EXPECT_TRUE(readAll(whole) == expectedReplies());
  MemoryConnection byteByByte(kDialogue);
  byteByByte.splitEvery(1);
  EXPECT_TRUE(readAll(byteByByte) == expectedReplies());
}

TEST(FtpReplyTest, TheErrorTextDropsTheCodeOfEveryLine) {
  const FtpReply reply{550, {"550-First", "550-", "  indented", "550 Last line"}};
  // Four characters are dropped from each line and each line ends in CRLF: "550-" leaves an empty
  // line, and "  indented" loses its first four characters, giving "dented".
  EXPECT_EQ(reply.text(), "First\r\n\r\ndented\r\nLast line\r\n");
}

TEST(FtpReplyTest, LinesUpTo16384BytesAreReadAndLongerOnesRefused) {
  // "220 " plus 16380 letters is exactly 16384 bytes before the line end, so the limit counts the
  // bytes that come before CRLF or LF.
  const std::string longest = "220 " + std::string(16380, 'a');
  MemoryConnection fits(longest + "\r\n");
  fits.splitRandomly(7, 3000);
  ReceiveBuffer fitsInput(fits);
  EXPECT_TRUE(FtpReplyReader(fitsInput).read(1000ms).lines == Lines{longest});

  // A single byte over the limit is refused whether the line ends in CRLF, in LF, or not at all
  // before the peer closes.
  for (const char* end : {"\r\n", "\n", ""}) {
    MemoryConnection tooLong(longest + "b" + end);
    tooLong.splitRandomly(9, 5000);
    ReceiveBuffer input(tooLong);
    EXPECT_THROW((void)FtpReplyReader(input).read(1000ms), EMaxLineExceeded) << end;
  }
}

// A multi-line reply of exactly `size` bytes (at least 16), line ends included: lines of
// 1,000 bytes, one shorter line that makes up the size, and the last line.
std::string multiLineReplyOfSize(size_t size) {
  // Each filler line is 4 + 994 + 2 = 1000 bytes and the last line is 9. For 65536, 65 filler
  // lines leave room for 527 bytes, which become "220-", 521 letters and CRLF. Stopping once the
  // remaining room is 1006 or less keeps that shorter line between 6 and 1006 bytes.
  const std::string last = "220 end\r\n";
  std::string reply;
  while (size - last.size() - reply.size() > 1006) {
    reply += "220-" + std::string(994, 'a') + "\r\n";
  }
  const size_t room = size - last.size() - reply.size();
  return reply + "220-" + std::string(room - 6, 'a') + "\r\n" + last;
}

TEST(FtpReplyTest, RepliesUpTo65536BytesAreReadAndLargerOnesRefused) {
  const struct {
    size_t size;
    bool accepted;
  } cases[] = {{65536, true}, {65537, false}, {1 << 20, false}};
  for (const auto& c : cases) {
    const std::string reply = multiLineReplyOfSize(c.size);
    ASSERT_EQ(reply.size(), c.size);
    for (uint32_t seed = 0; seed < 4; ++seed) {
      SCOPED_TRACE(std::to_string(c.size) + " seed " + std::to_string(seed));
      // The "200 next" reply after the large one shows that an accepted read stops exactly at the
      // reply's end, so the next read starts cleanly on 200.
      MemoryConnection peer(reply + "200 next\r\n");
      // Seed 0 reads the input unsplit.
      if (seed > 0) {
        peer.splitRandomly(seed, 5000);
      }
      ReceiveBuffer input(peer);
      if (c.accepted) {
        EXPECT_EQ(FtpReplyReader(input).read(1000ms).lines.back(), "220 end");
        EXPECT_EQ(FtpReplyReader(input).read(1000ms).code, 200);
      } else {
        EXPECT_THROW((void)FtpReplyReader(input).read(1000ms), ELimitExceeded);
      }
    }
  }
}

TEST(FtpReplyTest, ClosedOrSilentPeersAndFailingReads) {
  // A peer that closes inside a multi-line reply raises EConnClosedGracefully instead of handing
  // back a partial reply.
  MemoryConnection closesMidReply("230-one\r\n230 tw");
  ReceiveBuffer closesMidReplyInput(closesMidReply);
  EXPECT_THROW((void)FtpReplyReader(closesMidReplyInput).read(1000ms), EConnClosedGracefully);

  // A peer that neither sends more nor closes leaves the reply unfinished, so the 1000 ms limit
  // runs out.
  MemoryConnection silent("220-partial\r\n");
  silent.setAtEnd(MemoryConnection::AtEnd::Silent);
  ReceiveBuffer silentInput(silent);
  EXPECT_THROW((void)FtpReplyReader(silentInput).read(1000ms), EReadTimeout);

  MemoryConnection failing("220 ok\r\n");
  // The first operation on the connection fails, and the socket error must carry 10054 in
  // LastError.
  failing.failOperation(1);
  ReceiveBuffer failingInput(failing);
  try {
    (void)FtpReplyReader(failingInput).read(1000ms);
    FAIL() << "the failing read went unnoticed";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.LastError(), 10054);
  }
}

TEST(FtpReplyTest, SizeReplies) {
  struct Case {
    FtpReply reply;
    int64_t size;
  };
  // Any refusal gives -1: a code other than 213, a sign, two numbers, no number, or a number too
  // large to hold. A trailing space is accepted, and 4294967296 shows that sizes go beyond 32
  // bits.
  const Case cases[] = {
      {{213, {"213 1234"}}, 1234},
      {{213, {"213 4294967296 "}}, 4294967296LL},
      {{213, {"213 0"}}, 0},
      {{213, {"213 -5"}}, -1},
      {{213, {"213 12 34"}}, -1},
      {{213, {"213"}}, -1},
      {{213, {"213 99999999999999999999"}}, -1},
      {{550, {"550 1234"}}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sizeFromReply(c.reply), c.size) << c.reply.lines.front();
  }
}

// The size the opening reply of RETR states, where it states one in the common form.
TEST(FtpReplyTest, SizesOfOpeningReplies) {
  // The count comes from the last "(N bytes)" group that has this form, whatever other parentheses
  // stand around it. "Bytes" with a capital also matches. The 226 case shows that the same text in
  // a closing reply gives -1.
  const struct {
    FtpReply reply;
    int64_t size;
  } cases[] = {
      {{150, {"150 Opening BINARY mode data connection for f.zip (100000 bytes)."}}, 100000},
      {{125, {"125 Data connection already open; transfer starting (42 Bytes)"}}, 42},
      {{150, {"150 Opening f(1).zip (7 bytes)"}}, 7},
      {{150, {"150 Opening f (3 bytes).zip (9 bytes)"}}, 9},
      {{150, {"150 Opening f.zip (12 bytes) (mode)"}}, 12},
      {{150, {"150 File status okay. About to open data connection."}}, -1},
      {{150, {"150 Opening f.zip ( bytes)"}}, -1},
      {{150, {"150 Opening f.zip (-5 bytes)"}}, -1},
      {{150, {"150 Opening f.zip (12 blocks)"}}, -1},
      {{150, {"150 Opening f.zip (99999999999999999999 bytes)"}}, -1},
      {{226, {"226 Transfer complete (100000 bytes)"}}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sizeFromOpeningReply(c.reply), c.size) << c.reply.lines.front();
  }
}

TEST(FtpReplyTest, ModificationTimes) {
  // Only exactly fourteen digits are accepted, with an optional fraction whose dot is followed by
  // digits and with spaces allowed after. Trailing text, a multi-line reply and codes other than
  // 213 all give nullopt.
  const struct {
    FtpReply reply;
    std::optional<std::string> time;
  } cases[] = {
      {{213, {"213 20261215201500"}}, "20261215201500"},
      {{213, {"213 20261215201500.123  "}}, "20261215201500.123"},
      {{213, {"213 2026121520150"}}, std::nullopt},
      {{213, {"213 202612152015000"}}, std::nullopt},
      {{213, {"213 20261215201500."}}, std::nullopt},
      {{213, {"213 20261215201500 GMT"}}, std::nullopt},
      {{213, {"213-20261215201500", "213 end"}}, std::nullopt},
      {{550, {"550 20261215201500"}}, std::nullopt},
      {{213, {"213"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modificationTimeFromReply(c.reply), c.time) << c.reply.lines.front();
  }
}

TEST(FtpReplyTest, PassivePorts) {
  struct Case {
    const char* line;
    std::optional<uint16_t> port;
  };
  // The port is the fifth number times 256 plus the sixth, so 195,80 gives 49920 + 80 = 50000. No
  // parenthesis is needed, as "=10,0,0,1,0,21" shows. A missing number or one outside 0 to 255
  // gives nullopt.
  const Case cases[] = {
      {"227 Entering Passive Mode (127,0,0,1,195,80).", 195 * 256 + 80},
      {"227 =10,0,0,1,0,21", 21},
      {"227 Entering Passive Mode (127,0,0,1,195)", std::nullopt},
      {"227 Entering Passive Mode (127,0,0,1,256,1)", std::nullopt},
      {"227 Entering Passive Mode (127,0,0,1,-1,1)", std::nullopt},
      {"227 no numbers", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(passivePortFromReply({227, {c.line}}), c.port) << c.line;
  }
  EXPECT_EQ(passivePortFromReply({200, {"200 (1,2,3,4,5,6)"}}), std::nullopt);
}

TEST(FtpReplyTest, ExtendedPassivePorts) {
  struct Case {
    const char* line;
    std::optional<uint16_t> port;
  };
  // The delimiter may be any character but must be the same in all four places, and the address
  // fields must be empty. The port must be 1 to 65535, in plain digits with no sign or leading
  // zeros, and needs both the closing delimiter and the closing parenthesis.
  const Case cases[] = {
      {"229 Entering Extended Passive Mode (|||6446|)", 6446},
      {"229 Entering Extended Passive Mode (!!!1!)", 1},
      {"229 ok (###65535#).", 65535},
      {"229 (|||65536|)", std::nullopt},
      {"229 (|||0|)", std::nullopt},
      {"229 (||||)", std::nullopt},
      {"229 (|||6446|", std::nullopt},
      {"229 (|||6446)", std::nullopt},
      {"229 (|!|6446|)", std::nullopt},
      {"229 (11164461)", std::nullopt},
      {"229 (   6446 )", std::nullopt},
      {"229 (|||+6446|)", std::nullopt},
      {"229 (|||64a6|)", std::nullopt},
      {"229 (|||0006446|)", std::nullopt},
      {"229 (|1|::1|6446|)", std::nullopt},
      {"229 Entering Extended Passive Mode", std::nullopt},
      {"229 (", std::nullopt},
      {"229 (|||", std::nullopt},
      {"229", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extendedPassivePortFromReply({229, {c.line}}), c.port) << c.line;
  }
  // A code other than 229, or a reply with no lines, gives nullopt as well.
  EXPECT_EQ(extendedPassivePortFromReply({227, {"227 (|||6446|)"}}), std::nullopt);
  EXPECT_EQ(extendedPassivePortFromReply({229, {}}), std::nullopt);
}

// A peer that answers each command of the login and a SIZE from a script.
class FtpMemoryDialogueTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The connector replaces the network connect, so each Connect builds a new in-memory peer from
    // the script as it stands at that moment. Tests change script before Connect for that reason.
    // peer is a raw pointer to the connection handed over to the client.
    client.connector = [this](const std::string&, uint16_t, TimeLimit,
                              const StatusReport& report) -> std::unique_ptr<Connection> {
      report(hsConnecting, "Connecting to 127.0.0.1.");
      auto connection = std::make_unique<MemoryConnection>(script);
      connection->splitRandomly(seed, 5);
      peer = connection.get();
      return connection;
    };
    client.Host = "127.0.0.1";
    client.Username = "anonymous";
    client.Password = "anonymous@localhost";
    events.attach(client);
  }

  // SYST is answered 500 and the login still completes, and the 213 reply answers SIZE.
  std::string script = "220 hi\r\n331 pw\r\n230 in\r\n200 I\r\n500 no SYST\r\n213 42\r\n";
  uint32_t seed = 1;
  MemoryConnection* peer = nullptr;
  TFtpClient client;
  test::NetEventLog events;
};

TEST_F(FtpMemoryDialogueTest, LoginAndSizeSendExactlyTheseCommands) {
  client.Connect();
  EXPECT_EQ(client.Size("file.zip"), 42);
  EXPECT_EQ(peer->sent(), "USER anonymous\r\nPASS anonymous@localhost\r\nTYPE I\r\nSYST\r\n"
                          "SIZE file.zip\r\n");
  // The connector reports only "Connecting", so there is no "Connected." line here, unlike against
  // a real server.
  EXPECT_EQ(events.lines,
            (Lines{"status: Connecting to 127.0.0.1.", "status: Connection established"}));
}

TEST_F(FtpMemoryDialogueTest, ALoginWithout331SendsNoPassword) {
  // A 230 right after USER finishes the login, so PASS is never sent.
  script = "220 hi\r\n230 no password needed\r\n200 I\r\n215 UNIX\r\n";
  client.Connect();
  EXPECT_EQ(peer->sent(), "USER anonymous\r\nTYPE I\r\nSYST\r\n");
}

TEST_F(FtpMemoryDialogueTest, AFailureAtAnyStepOfTheLoginClosesTheConnection) {
  // Fails the first, second, ... operation until the login gets through untouched.
  size_t failing = 1;
  // Each pass makes a later operation fail. The loop ends when Connect first gets through, which
  // happens once the failing operation lies past the last one the login uses.
  for (; failing < 100; ++failing) {
    SCOPED_TRACE(failing);
    events.lines.clear();
    client.connector = [failing](const std::string&, uint16_t, TimeLimit,
                                 const StatusReport&) -> std::unique_ptr<Connection> {
      auto connection =
          std::make_unique<MemoryConnection>("220 hi\r\n331 pw\r\n230 in\r\n200 I\r\n215 UNIX\r\n");
      // Four-byte pieces turn each reply into several reads, so there are more operations that can
      // fail.
      connection->splitEvery(4);
      connection->failOperation(failing);
      return connection;
    };
    try {
      client.Connect();
      break;
    } catch (const ESocketError& e) {
      EXPECT_EQ(e.LastError(), 10054);
    }
    EXPECT_FALSE(client.Connected());
    // Every failed login must close the connection and report exactly these two lines.
    EXPECT_EQ(events.lines, (Lines{"status: Disconnecting.", "status: Disconnected."}));
  }
  EXPECT_GT(failing, 10U); // every send and every piece of every reply was tried
  EXPECT_TRUE(client.Connected());
}

TEST_F(FtpMemoryDialogueTest, RefusedStepsOfTheLoginRaiseTheirReply) {
  struct Case {
    const char* script;
    const char* message;
  };
  // The last case shows that a 421 to SYST ends the login, while the 500 in the fixture's script
  // does not.
  const Case cases[] = {
      {"220 hi\r\n530 Not allowed\r\n", "Not allowed\r\n"},
      {"220 hi\r\n331 pw\r\n530 Login incorrect.\r\n", "Login incorrect.\r\n"},
      {"220 hi\r\n230 in\r\n504 No binary\r\n", "No binary\r\n"},
      {"220 hi\r\n230 in\r\n200 I\r\n421 Bye\r\n", "Bye\r\n"},
  };
  for (const auto& c : cases) {
    script = c.script;
    try {
      client.Connect();
      ADD_FAILURE() << c.script;
    } catch (const EFtpReplyError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_FALSE(client.Connected());
  }
}

} // namespace
