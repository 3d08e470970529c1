// The FTP client against a scripted server, for faults a real server will not produce
// on demand.
#include "net/FtpClient.h"
#include "net/NetErrors.h"
#include "platform/FileStream.h"
#include "support/ErrorOf.h"
#include "support/FtpServer.h"
#include "support/NetEventLog.h"
#include "support/PeakMemory.h"
#include "support/SameBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vakdune;
using namespace vakdune::net;
using namespace vakdune::test;
using Lines = std::vector<std::string>;

namespace {

// The steps of a normal login, as JSON list items.
constexpr std::string_view kLogin = R"(["send", "220 ready\r\n"],
  ["expect", "USER"], ["send", "331 password please\r\n"],
  ["expect", "PASS"], ["send", "230 in\r\n"],
  ["expect", "TYPE I"], ["send", "200 binary\r\n"],
  ["expect", "SYST"], ["send", "215 UNIX Type: L8\r\n"])";

// PORT and RETR accepted; the server then runs the data steps given.
std::string retrieveSteps(const std::string& dataSteps) {
  // The trailing comma after the 150 step lets dataSteps follow as further items of the same list.
  return R"(["expect", "PORT"], ["send", "200 ok\r\n"],
    ["expect", "RETR"], ["send", "150 here it comes\r\n"], )" +
         dataSteps;
}

class FtpScriptedServerTest : public ::testing::Test {
protected:
  // Starts the server with the script (the list's items) and points the client at it.
  void play(const std::string& steps) {
    // The steps are wrapped in brackets to make one JSON list. The server is replaced on every
    // call, so each case in a loop plays a fresh script.
    server = std::make_unique<ScriptedFtpServer>(work.path().string(), "[" + steps + "]");
    client.Host = "127.0.0.1";
    client.Port = server->port();
    client.Username = "user";
    // This password is the one the password-masking test looks for in error texts and events.
    client.Password = "s3cret-pw";
    client.ReadTimeout = 10000;
    events.attach(client);
  }

  // True when the server confirmed the transfer.
  bool getInto(const std::string& name, bool resume) {
    // OpenExisting needs the file to exist, so every test writes it before calling this.
    FileStream target(work.file(name), FileStream::Mode::OpenExisting, FileAccess::ReadWrite,
                      FileShare::None);
    if (resume) {
      target.seek(target.size());
    }
    return client.Get(name, target, resume);
  }

  // Plays the steps after the login, asks for a file with the data mode the client is set
  // to, and returns the reply text the refusal raised; the server's script must be done.
  std::string refusalOf(const std::string& steps) {
    play(std::string(kLogin) + ", " + steps);
    work.write("file.bin", "");
    // The client is disconnected before finish is checked, so the server can see the session end
    // and report whether every step was played.
    client.Connect();
    std::string error = errorOf<EFtpReplyError>([&] { getInto("file.bin", false); });
    client.Disconnect();
    EXPECT_TRUE(server->finish());
    return error;
  }

  TempFolder work{"ftp-script"};
  std::unique_ptr<ScriptedFtpServer> server;
  TFtpClient client;
  NetEventLog events;
};

TEST_F(FtpScriptedServerTest, AnAbortAnswered426Then226EndsQuietlyAsAborted) {
  // keep_open holds the data connection open after the 300000 bytes, so the transfer ends through
  // the abort and not by the server closing it.
  play(std::string(kLogin) + "," + retrieveSteps(R"(["data", {"size": 300000, "keep_open": true}],
       ["expect", "ABOR"], ["send", "426 Connection closed; transfer aborted.\r\n"],
       ["send", "226 ABOR command successful.\r\n"])"));
  client.Connect();
  // The handler calls Abort from inside the first progress report, and only the 32768 bytes
  // received by then are left in the file.
  client.OnWork = [&](NetComponent&, TWorkMode, int64_t) { client.Abort(); };
  work.write("file.bin", "");
  EXPECT_FALSE(getInto("file.bin", false));

  EXPECT_TRUE(test::sameBytes(work.read("file.bin"), patternBytes(32768)));
  // "Transfer complete" and "Transfer aborted" both appear, and exactly one end event is reported
  // for the data channel.
  EXPECT_EQ(events.only("status: "),
            (Lines{"status: Connecting to 127.0.0.1.", "status: Connected.",
                   "status: Connection established", "status: Starting FTP transfer",
                   "status: Transfer complete", "status: Transfer aborted"}));
  EXPECT_EQ(events.only("end"), Lines{"end [data]"});
}

// The server's word on the end of a transfer decides whether it is complete: a server
// that cuts the transfer off reports that with 426 (or 450), and the part that arrived
// must not pass for the file.
TEST_F(FtpScriptedServerTest, TheEndRepliesTellACompleteTransferFromAnAbortedOne) {
  const struct {
    const char* endReplies;
    bool complete;
  } cases[] = {
      {R"(226 Transfer complete.\r\n)", true},
      {R"(250 Done.\r\n)", true},
      {R"(426 Connection closed; transfer aborted.\r\n226 Closing data connection.\r\n)", false},
      {R"(450 Transfer aborted.\r\n226 Closing.\r\n)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endReplies);
    play(std::string(kLogin) + "," +
         retrieveSteps(R"(["data", {"size": 1000}], ["send", ")" + std::string(c.endReplies) +
                       R"("])"));
    work.write("file.bin", "");
    client.Connect();
    // The log is cleared after Connect so that its last status line belongs to the transfer.
    events.lines.clear();
    EXPECT_EQ(getInto("file.bin", false), c.complete);
    // The 1000 bytes are written in every case, and only the return value and the status line tell
    // them apart.
    EXPECT_TRUE(test::sameBytes(work.read("file.bin"), patternBytes(1000)));
    const bool abortReported = events.only("status: ").back() == "status: Transfer aborted";
    EXPECT_EQ(abortReported, !c.complete);
    client.Disconnect();
    EXPECT_TRUE(server->finish());
  }
}

TEST_F(FtpScriptedServerTest, ResumeWithoutRestartMarkersRewritesTheFileFromTheStart) {
  // With both REST 1 and REST 0 refused, the client does not send REST 8000. It fetches from the
  // start, and the 8000-byte file ends up as 5000 pattern bytes.
  play(std::string(kLogin) + R"(, ["expect", "REST 1"], ["send", "502 REST not implemented\r\n"],
       ["expect", "REST 0"], ["send", "502 REST not implemented\r\n"], )" +
       retrieveSteps(R"(["data", {"size": 5000}], ["send", "226 done\r\n"])"));
  work.write("file.bin", std::string(8000, 'x'));
  client.Connect();
  EXPECT_TRUE(getInto("file.bin", true));
  EXPECT_TRUE(test::sameBytes(work.read("file.bin"), patternBytes(5000)));
  EXPECT_EQ(server->log().find("> REST 8000"), std::string::npos);
}

TEST_F(FtpScriptedServerTest, SizeReplies) {
  // b has trailing letters after its digits, c needs more than 32 bits, and d carries its number
  // only on the last line of a multi-line reply.
  play(std::string(kLogin) +
       R"(, ["expect", "SIZE a"], ["send", "550 Could not get file size.\r\n"],
       ["expect", "SIZE b"], ["send", "213 12abc\r\n"],
       ["expect", "SIZE c"], ["send", "213 5000000000\r\n"],
       ["expect", "SIZE d"], ["send", "213-Size\r\n213 77\r\n"])");
  client.Connect();
  EXPECT_EQ(client.Size("a"), -1);
  EXPECT_EQ(client.Size("b"), -1);
  EXPECT_EQ(client.Size("c"), 5000000000LL);
  EXPECT_EQ(client.Size("d"), -1); // the first line carries no number
}

TEST_F(FtpScriptedServerTest, AGreetingOtherThan220ClosesTheConnection) {
  // A 421 greeting raises its text and closes the connection, and no login command is sent.
  play(R"(["send", "421 Too many users, try later.\r\n"])");
  EXPECT_EQ(errorOf<EFtpReplyError>([&] { client.Connect(); }), "Too many users, try later.\r\n");
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(events.only("status: "),
            (Lines{"status: Connecting to 127.0.0.1.", "status: Connected.",
                   "status: Disconnecting.", "status: Disconnected."}));
}

TEST_F(FtpScriptedServerTest, MultiLineRepliesAreReadWholeAndTheirTextKeepsEveryLine) {
  play(R"(["send", "220-Welcome\r\n220-to the\r\n220 server\r\n"],
       ["expect", "USER"], ["send", "230-Logged in\r\n230 \r\n"],
       ["expect", "TYPE I"], ["send", "200 ok\r\n"],
       ["expect", "SYST"], ["send", "500-unknown\r\n  inner line\r\n500 end\r\n"],
       ["expect", "CWD"], ["send", "550-No such folder\r\n550-at all\r\n550 sorry\r\n"])");
  client.Connect();
  EXPECT_EQ(errorOf<EFtpReplyError>([&] { client.ChangeDir("pub"); }),
            "No such folder\r\nat all\r\nsorry\r\n");
}

TEST_F(FtpScriptedServerTest, AnOverlongReplyLineIsAnError) {
  // 4 + 16400 bytes before the line end is past the 16384-byte limit.
  play(R"(["send", "220 )" + std::string(16400, 'x') + R"(\r\n"])");
  EXPECT_EQ(errorOf<EMaxLineExceeded>([&] { client.Connect(); }), "Max line length exceeded.");
  EXPECT_FALSE(client.Connected());
}

// A hostile server cannot make a reply grow the program: an endless multi-line greeting
// is cut off at the reply's bound, and the connection closed.
TEST_F(FtpScriptedServerTest, AnEndlessMultiLineGreetingIsCutOffAtItsBound) {
  play(R"(["send", "220-Welcome\r\n"],
       ["stream", "220-and more of the same, line after line after line\r\n", 268435456])");
  // The growth of the process is measured across the whole Connect, and it must stay under 64 <<
  // 20 bytes (64 MiB).
  const PeakMemory memory;
  EXPECT_EQ(errorOf<ELimitExceeded>([&] { client.Connect(); }),
            "The server's reply is larger than 65536 bytes.");
  EXPECT_FALSE(client.Connected());
  EXPECT_LT(memory.growthBytes(), uint64_t{64} << 20);
  EXPECT_EQ(events.only("status: ").back(), "status: Disconnected.");
}

// The read time limit holds for a reply as a whole: a server that drips it byte by byte,
// each well within the limit, cannot hold the client beyond it.
TEST_F(FtpScriptedServerTest, AReplyDrippedByteByByteRunsIntoTheReadTimeoutAsAWhole) {
  // Each byte arrives within the 2000 ms limit, but the reply as a whole takes longer, so the
  // limit must apply to the whole reply.
  play(R"(["drip", "220 ready and waiting\r\n", 0.5], ["expect", "USER"],
       ["send", "230 in\r\n"], ["expect", "TYPE I"], ["send", "200 binary\r\n"],
       ["expect", "SYST"], ["send", "215 UNIX Type: L8\r\n"])");
  client.ReadTimeout = 2000;
  EXPECT_EQ(errorOf<EReadTimeout>([&] { client.Connect(); }), "Read Timeout");
  EXPECT_FALSE(client.Connected());
}

TEST_F(FtpScriptedServerTest, ADataConnectionFromAForeignHostIsRefusedAndTheRealOneTaken) {
  play(std::string(kLogin) + "," + retrieveSteps(R"(["foreign", "127.0.0.2"],
       ["data", {"size": 40000}], ["send", "226 done\r\n"])"));
  work.write("file.bin", "");
  client.Connect();
  EXPECT_TRUE(getInto("file.bin", false));
  EXPECT_TRUE(test::sameBytes(work.read("file.bin"), patternBytes(40000)));
  client.Disconnect();
  EXPECT_TRUE(server->finish());
  EXPECT_NE(server->log().find("foreign closed"), std::string::npos) << server->log();
}

TEST_F(FtpScriptedServerTest, AServerThatNeverAnswersRunsIntoTheReadTimeout) {
  // The server sleeps after USER, far past the 300 ms limit set below.
  play(R"(["send", "220 ready\r\n"], ["expect", "USER"], ["sleep", 5])");
  client.ReadTimeout = 300;
  EXPECT_EQ(errorOf<EReadTimeout>([&] { client.Connect(); }), "Read Timeout");
  EXPECT_FALSE(client.Connected());
}

TEST_F(FtpScriptedServerTest, AServerThatClosesEarlyEndsTheLogin) {
  // The server closes right after USER, so the login ends with EConnClosedGracefully rather than a
  // timeout.
  play(R"(["send", "220 ready\r\n"], ["expect", "USER"], ["close"])");
  EXPECT_EQ(errorOf<EConnClosedGracefully>([&] { client.Connect(); }),
            "Connection Closed Gracefully.");
  EXPECT_FALSE(client.Connected());
}

TEST_F(FtpScriptedServerTest, ThePasswordNeverReachesAnErrorText) {
  // The server echoes the password in its refusal. The raised text must drop the password but keep
  // the words around it, and no event line may contain it either.
  play(R"(["send", "220 ready\r\n"], ["expect", "USER"], ["send", "331 go on\r\n"],
       ["expect", "PASS"], ["send", "530 Password s3cret-pw is wrong\r\n"])");
  const std::string message = errorOf<EFtpReplyError>([&] { client.Connect(); });
  EXPECT_EQ(message.find("s3cret-pw"), std::string::npos) << message;
  EXPECT_NE(message.find("Password "), std::string::npos);
  for (const auto& line : events.lines) {
    EXPECT_EQ(line.find("s3cret-pw"), std::string::npos);
  }
}

TEST_F(FtpScriptedServerTest, AnEndReplyOutsideTheAcceptedSetIsRaisedAfterTheData) {
  // 451 is not among the accepted end replies, so it is raised after the 1000 bytes have already
  // been written.
  play(std::string(kLogin) + "," +
       retrieveSteps(R"(["data", {"size": 1000}], ["send", "451 Local error in processing\r\n"])"));
  work.write("file.bin", "");
  client.Connect();
  EXPECT_EQ(errorOf<EFtpReplyError>([&] { getInto("file.bin", false); }),
            "Local error in processing\r\n");
  EXPECT_TRUE(test::sameBytes(work.read("file.bin"), patternBytes(1000)));
}

TEST_F(FtpScriptedServerTest, ANameWithALineBreakIsNeverSent) {
  play(std::string(kLogin));
  client.Connect();
  // A name holding CR or LF is refused before anything is sent. finish succeeds with nothing
  // scripted after the login, and the log holds no DELE.
  EXPECT_THROW(client.ChangeDir("pub\r\nDELE x"), ENetError);
  EXPECT_THROW((void)client.Size("a\nb"), ENetError);
  client.Disconnect();
  EXPECT_TRUE(server->finish());
  EXPECT_EQ(server->log().find("DELE"), std::string::npos);
}

TEST_F(FtpScriptedServerTest, ADataReadPastTheTimeLimitEndsTheTransferWithTheBytesSoFar) {
  play(std::string(kLogin) + "," +
       retrieveSteps(R"(["data", {"size": 40000, "keep_open": true}], ["sleep", 3])"));
  work.write("file.bin", std::string(90000, 'x'));
  client.Connect();
  client.ReadTimeout = 300;
  events.lines.clear();
  EXPECT_EQ(errorOf<EReadTimeout>([&] { getInto("file.bin", false); }), "Read Timeout");
  EXPECT_TRUE(
      test::sameBytes(work.read("file.bin"), patternBytes(40000))); // written and cut at the end
  // One progress report at 32768 bytes is expected, and the transfer's end is reported before the
  // timeout is raised.
  EXPECT_EQ(events.lines, (Lines{"status: Starting FTP transfer", "begin 0 [data]",
                                 "work 32768 [data]", "end [data]", "status: Transfer complete"}));
}

// Every byte well within the read time limit, the data as a whole far below the low-speed
// limit: the transfer ends, with the bytes that arrived written.
TEST_F(FtpScriptedServerTest, DataDrippedBelowTheLowSpeedLimitEndsTheTransfer) {
  play(std::string(kLogin) + "," + retrieveSteps(R"(["data", {"size": 20, "drip": 0.3}])"));
  work.write("file.bin", std::string(90000, 'x'));
  client.Connect();
  // Fewer than 20 bytes per second over a 1000 ms window ends the transfer with ETransferTooSlow.
  client.LowSpeed = {20, TimeLimit(1000)};
  EXPECT_EQ(errorOf<ETransferTooSlow>([&] { getInto("file.bin", false); }),
            "The transfer was slower than 20 bytes per second for 1 seconds.");
  const std::string part = work.read("file.bin");
  EXPECT_LT(part.size(), 20U);
  // Whatever arrived before the limit is kept as a prefix of the pattern, with nothing else after
  // it.
  EXPECT_EQ(part, patternBytes(part.size()));
}

TEST_F(FtpScriptedServerTest, PassiveModeConnectsToTheControlPeerWhateverTheReplyNames) {
  // A server that knows no EPSV is asked with PASV.
  play(std::string(kLogin) +
       R"(, ["expect", "EPSV"], ["send", "500 'EPSV': command not understood.\r\n"],
       ["expect", "PASV"], ["pasv", "10,0,0,1"],
       ["expect", "RETR"], ["send", "150 go\r\n"], ["pasv_data", {"size": 40000}],
       ["send", "226 done\r\n"])");
  work.write("file.bin", "");
  client.Passive = true;
  client.Connect();
  EXPECT_TRUE(getInto("file.bin", false));
  EXPECT_TRUE(test::sameBytes(work.read("file.bin"), patternBytes(40000)));
  client.Disconnect();
  EXPECT_TRUE(server->finish());
  EXPECT_NE(server->log().find("passive accepted"), std::string::npos);
}

TEST_F(FtpScriptedServerTest, PassiveModeRefusedOrAnsweredBadlyRaisesTheReply) {
  struct Case {
    const char* steps;
    const char* error;
  };
  // A port of 0, a reply with no port, a 425, and a PASV refused after EPSV was refused each raise
  // their reply text, and RETR is never sent.
  const Case cases[] = {
      {R"(["expect", "EPSV"], ["send", "229 Entering Extended Passive Mode (|||0|)\r\n"])",
       "Entering Extended Passive Mode (|||0|)\r\n"},
      {R"(["expect", "EPSV"], ["send", "229 Entering Extended Passive Mode\r\n"])",
       "Entering Extended Passive Mode\r\n"},
      {R"(["expect", "EPSV"], ["send", "425 No passive ports left.\r\n"])",
       "No passive ports left.\r\n"},
      {R"(["expect", "EPSV"], ["send", "502 no\r\n"], ["expect", "PASV"],
          ["send", "502 Passive mode not allowed.\r\n"])",
       "Passive mode not allowed.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    client.Passive = true;
    EXPECT_EQ(refusalOf(c.steps), c.error);
    EXPECT_EQ(server->log().find("> RETR"), std::string::npos);
  }
}

// Active mode that may give way, against servers where the active data connection cannot
// be made: the attempt ends cleanly and the file comes in passive mode.
TEST_F(FtpScriptedServerTest, ActiveModeGivesWayToPassiveWhenTheDataConnectionCannotBeMade) {
  struct Case {
    const char* what;
    const char* activeSteps; // up to where the client turns to passive mode
  };
  // Every case leads the client back to passive mode: PORT refused, RETR refused with 425 or 421,
  // or RETR accepted with no data connection arriving, which ends in ABOR. The 300 ms connect
  // limit keeps that last case short.
  const Case cases[] = {
      {"PORT refused", R"(["expect", "PORT"], ["send", "500 Permission denied.\r\n"])"},
      {"RETR refused with 425",
       R"(["expect", "PORT"], ["send", "200 ok\r\n"], ["expect", "RETR"],
          ["send", "425 Can't open data connection.\r\n"])"},
      {"RETR refused for the data connection",
       R"(["expect", "PORT"], ["send", "200 ok\r\n"], ["expect", "RETR"],
          ["send", "421 Data connection failed.\r\n"])"},
      {"RETR accepted, no data connection",
       R"(["expect", "PORT"], ["send", "200 ok\r\n"], ["expect", "RETR"],
          ["send", "150 here it comes\r\n"], ["expect", "ABOR"],
          ["send", "426 Connection closed; transfer aborted.\r\n"],
          ["send", "226 ABOR command successful.\r\n"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play(std::string(kLogin) + ", " + c.activeSteps + R"(, ["expect", "EPSV"], ["epsv"],
         ["expect", "RETR"], ["send", "150 go\r\n"], ["pasv_data", {"size": 40000}],
         ["send", "226 done\r\n"])");
    events.lines.clear();
    work.write("file.bin", "");
    // Passive is reset on every pass because a fallback leaves it set, as the check below expects.
    client.Passive = false;
    client.FallBackToPassive = true;
    client.DataConnectTimeout = 300;
    client.Connect();
    getInto("file.bin", false);
    EXPECT_TRUE(test::sameBytes(work.read("file.bin"), patternBytes(40000)));
    EXPECT_TRUE(client.Passive); // the next transfer starts in passive mode
    EXPECT_EQ(events.only("status: "),
              (Lines{"status: Connecting to 127.0.0.1.", "status: Connected.",
                     "status: Connection established", "status: Starting FTP transfer",
                     "status: Active mode failed; retrying in passive mode",
                     "status: Transfer complete"}));
    client.Disconnect();
    EXPECT_TRUE(server->finish()) << server->log();
  }
}

// Refusals that are not about the data connection stay errors; and without leave to give
// way, active mode fails as it always did.
TEST_F(FtpScriptedServerTest, ActiveModeKeepsOtherErrorsAndGivesWayOnlyWhenAllowed) {
  struct Case {
    const char* what;
    bool mayGiveWay;
    const char* steps;
    const char* error;
  };
  // A missing file refuses the file, not the data connection, so it stays an error even with leave
  // to give way. Without that leave, the data connection refusals stay errors too.
  const Case cases[] = {
      {"missing file", true,
       R"(["expect", "PORT"], ["send", "200 ok\r\n"], ["expect", "RETR"],
          ["send", "550 No such file.\r\n"])",
       "No such file.\r\n"},
      {"PORT refused, active only", false,
       R"(["expect", "PORT"], ["send", "500 Permission denied.\r\n"])", "Permission denied.\r\n"},
      {"RETR refused with 425, active only", false,
       R"(["expect", "PORT"], ["send", "200 ok\r\n"], ["expect", "RETR"],
          ["send", "425 Can't open data connection.\r\n"])",
       "Can't open data connection.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client.Passive = false;
    client.FallBackToPassive = c.mayGiveWay;
    EXPECT_EQ(refusalOf(c.steps), c.error);
    // When nothing gave way, Passive stays false and no EPSV reaches the server.
    EXPECT_FALSE(client.Passive);
    EXPECT_EQ(server->log().find("> EPSV"), std::string::npos);
  }
}

} // namespace
