// The FTP client against a real server (pyftpdlib, active mode) on 127.0.0.1.
#include "net/FtpClient.h"

#include "net/FtpTestSupport.h"
#include "net/NetErrors.h"
#include "platform/FileStream.h"
#include "support/FtpServer.h"
#include "support/NetEventLog.h"
#include "support/Ports.h"
#include "support/SameBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vakdune;
using namespace vakdune::net;
using namespace vakdune::test;
using Lines = std::vector<std::string>;

namespace {

// Fixture for every test below: one server and its remote folder shared by the whole suite, plus a
// fresh client, event log, command record and local folder for each test.
class FtpClientTest : public ::testing::Test {
protected:
  // The remote folder is made first because the server is handed its path.
  static void SetUpTestSuite() {
    root_ = std::make_unique<TempFolder>("ftp-root");
    server_ = std::make_unique<FtpServer>(root_->path().string());
  }
  // The server goes before the folder it serves from, the reverse of the order they were made in.
  static void TearDownTestSuite() {
    server_.reset();
    root_.reset();
  }

  // The client starts unconnected and points at the suite's server. The log and the command record
  // are hooked here, before any Connect, so the connect status lines and the login commands are
  // captured too.
  void SetUp() override {
    client.Host = "127.0.0.1";
    client.Port = server_->port();
    client.Username = FtpServer::kUser;
    client.Password = FtpServer::kPassword;
    client.ReadTimeout = 20000;
    client.ConnectTimeout = 5000;
    events.attach(client);
    test::recordCommands(client, sent);
  }

  // Tests plant the files to be fetched through this folder, which is the server's root.
  static TempFolder& remote() { return *root_; }

  // The target file in the work folder, opened as the download opens it.
  std::unique_ptr<FileStream> openTarget(const std::string& name) {
    // OpenExisting keeps the old bytes; resume tests then seek to the end so the client restarts
    // from there.
    return std::make_unique<FileStream>(local.file(name), FileStream::Mode::OpenExisting,
                                        FileAccess::ReadWrite, FileShare::None);
  }
  // Create gives an empty file, so a resumed fetch has nothing to skip.
  std::unique_ptr<FileStream> createTarget(const std::string& name) {
    return std::make_unique<FileStream>(local.file(name), FileStream::Mode::Create,
                                        FileAccess::ReadWrite, FileShare::None);
  }

  // The commands sent since the last call, without the login.
  Lines takeCommands() {
    // Splits the recorded text at each CRLF; text after the last CRLF is not turned into a line,
    // and clearing below drops it as well.
    Lines commands;
    size_t start = 0;
    for (size_t end = sent.find("\r\n"); end != std::string::npos; end = sent.find("\r\n", start)) {
      const std::string line = sent.substr(start, end - start);
      // For example "PORT 127,0,0,1,4,1" is kept as plain "PORT", so expected lists hold no
      // run-dependent numbers.
      if (!line.starts_with("PORT ")) { // its port changes from run to run
        commands.push_back(line);
      } else {
        commands.emplace_back("PORT");
      }
      // Skips the two CRLF bytes so the next search starts at the following command.
      start = end + 2;
    }
    // Cleared so the next call sees only commands sent after this one.
    sent.clear();
    return commands;
  }

  TFtpClient client;
  NetEventLog events;
  std::string sent;
  TempFolder local{"ftp-local"};

private:
  static inline std::unique_ptr<TempFolder> root_;
  static inline std::unique_ptr<FtpServer> server_;
};

// 40,000 bytes make one full block, so there is a single work event at 32,768; the last 7,232
// bytes raise none.
TEST_F(FtpClientTest, AWholeDownloadReportsEveryStepInOrder) {
  remote().write("whole.bin", patternBytes(40000));
  client.Connect();
  EXPECT_TRUE(client.Connected());
  client.ChangeDir("/");
  EXPECT_EQ(client.Size("whole.bin"), 40000);
  auto target = createTarget("whole.bin");
  EXPECT_TRUE(client.Get("whole.bin", *target, false));

  EXPECT_TRUE(test::sameBytes(local.read("whole.bin"), patternBytes(40000)));
  EXPECT_EQ(events.lines, (Lines{"status: Connecting to 127.0.0.1.", "status: Connected.",
                                 "status: Connection established", "status: Starting FTP transfer",
                                 "begin 0 [data]", "work 32768 [data]", "end [data]",
                                 "status: Transfer complete"}));
  EXPECT_EQ(takeCommands(), (Lines{"USER vakdune", "PASS s3cret-pw", "TYPE I", "SYST", "CWD /",
                                   "SIZE whole.bin", "PORT", "RETR whole.bin"}));
}

// Each size is fetched as its own file. Whatever the size, each Get must raise exactly one begin
// and one end event.
TEST_F(FtpClientTest, WorkEventsComeOncePerFullBlock) {
  struct Case {
    size_t size;
    Lines work;
  };
  // 3 × 32,768 + 5 = 98,309 bytes: three full blocks and five bytes over, so three work events.
  const Case cases[] = {
      {0, {}},
      {1000, {}},
      {32767, {}},
      {32768, {"work 32768 [data]"}},
      {40000, {"work 32768 [data]"}},
      {3 * 32768 + 5, {"work 32768 [data]", "work 65536 [data]", "work 98304 [data]"}},
  };
  // One connection serves every case, so each Get must leave the control connection ready for the
  // next.
  client.Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string name = "blocks" + std::to_string(c.size);
    remote().write(name, patternBytes(c.size));
    events.lines.clear();
    {
      // The inner scope closes the file before local.read looks at it.
      auto target = createTarget(name);
      EXPECT_TRUE(client.Get(name, *target, false));
    }
    EXPECT_EQ(events.only("work "), c.work);
    EXPECT_EQ(events.only("begin ").size(), 1U);
    EXPECT_EQ(events.only("end").size(), 1U);
    EXPECT_TRUE(test::sameBytes(local.read(name), patternBytes(c.size)));
  }
}

// Local copies hold 30,000 and 70,000 of the 100,000 bytes; the REST offset must come from the
// target's write position.
TEST_F(FtpClientTest, ResumeProbesRestartMarkersOnceThenContinuesAtTheEnd) {
  const std::string whole = patternBytes(100000);
  remote().write("resume.bin", whole);
  local.write("resume.bin", whole.substr(0, 30000));
  local.write("second.bin", whole.substr(0, 70000));
  client.Connect();
  (void)takeCommands();

  {
    // Seeking to the end makes the current size, 30,000, the restart point.
    auto target = openTarget("resume.bin");
    target->seek(target->size());
    EXPECT_TRUE(client.Get("resume.bin", *target, true));
  }
  EXPECT_TRUE(test::sameBytes(local.read("resume.bin"), whole));
  // Only the first resume probes with REST 1 and REST 0. The 70,000 bytes still to fetch pass
  // 32,768 and 65,536 but not 98,304, so there are two work events.
  EXPECT_EQ(takeCommands(), (Lines{"REST 1", "REST 0", "PORT", "REST 30000", "RETR resume.bin"}));
  // The count covers this transfer only: 70,000 bytes give two full blocks.
  EXPECT_EQ(events.only("work "), (Lines{"work 32768 [data]", "work 65536 [data]"}));

  remote().write("second.bin", whole);
  {
    auto target = openTarget("second.bin");
    target->seek(target->size());
    EXPECT_TRUE(client.Get("second.bin", *target, true));
  }
  EXPECT_TRUE(test::sameBytes(local.read("second.bin"), whole));
  // Second resume on the same connection: no probe, straight to REST 70000.
  EXPECT_EQ(takeCommands(), (Lines{"PORT", "REST 70000", "RETR second.bin"}));
}

// A newly created target has size and position 0, so the restart marker sent is REST 0.
TEST_F(FtpClientTest, ResumingANewEmptyFileSendsRestZeroAfterTheProbe) {
  remote().write("update.ini", "[zip]\r\nfilepath=/pub\r\n");
  client.Connect();
  (void)takeCommands();
  auto target = createTarget("update.ini");
  EXPECT_TRUE(client.Get("update.ini", *target, true));
  EXPECT_EQ(takeCommands(), (Lines{"REST 1", "REST 0", "PORT", "REST 0", "RETR update.ini"}));
  target.reset();
  EXPECT_EQ(local.read("update.ini"), "[zip]\r\nfilepath=/pub\r\n");
}

// The target is opened at position 0 over 90,000 old bytes. After a 5,000-byte fetch the file must
// be exactly those 5,000 bytes, so the tail past the write position is cut.
TEST_F(FtpClientTest, AFetchOverALongerOldFileLeavesNoOldBytes) {
  remote().write("short.bin", patternBytes(5000, 7));
  local.write("short.bin", std::string(90000, 'x'));
  client.Connect();
  {
    auto target = openTarget("short.bin");
    EXPECT_TRUE(client.Get("short.bin", *target, false));
  }
  EXPECT_TRUE(test::sameBytes(local.read("short.bin"), patternBytes(5000, 7)));
}

// Disconnect then Connect: the status lines show the close and the reconnect, and no QUIT may
// appear among the commands.
TEST_F(FtpClientTest, ASecondDownloadClosesTheFirstConnectionWithoutQuit) {
  client.Connect();
  events.lines.clear();
  if (client.Connected()) {
    client.Disconnect();
  }
  client.Connect();
  EXPECT_EQ(
      events.only("status: "),
      (Lines{"status: Disconnecting.", "status: Disconnected.", "status: Connecting to 127.0.0.1.",
             "status: Connected.", "status: Connection established"}));
  for (const auto& command : takeCommands()) {
    EXPECT_NE(command, "QUIT");
  }
}

// Size reports -1 for a file the server lacks. The Get still raises both transfer status texts
// before the 550 error leaves it.
TEST_F(FtpClientTest, AMissingRemoteFileRaisesTheReplyAfterTheTransferTexts) {
  client.Connect();
  EXPECT_EQ(client.Size("missing.bin"), -1);
  local.write("missing.bin", "kept");
  events.lines.clear();
  // OpenExisting leaves "kept" in place; the failed fetch must not truncate it.
  auto target = openTarget("missing.bin");
  try {
    (void)client.Get("missing.bin", *target, false);
    FAIL() << "a missing file was fetched";
  } catch (const EFtpReplyError& e) {
    EXPECT_EQ(e.ReplyCode(), 550);
    EXPECT_FALSE(e.message().empty());
    EXPECT_TRUE(e.message().ends_with("\r\n"));
  }
  target.reset();
  EXPECT_EQ(events.lines, (Lines{"status: Starting FTP transfer", "status: Transfer complete"}));
  EXPECT_EQ(local.read("missing.bin"), "kept");
  EXPECT_TRUE(client.Connected());
}

// After a refused CWD the connection stays up. The following Size must get its own answer, not the
// one left over from the CWD.
TEST_F(FtpClientTest, ARefusedDirectoryChangeRaisesTheReplyAndKeepsTheConnection) {
  client.Connect();
  try {
    client.ChangeDir("/no/such/folder");
    FAIL() << "changed into a missing folder";
  } catch (const EFtpReplyError& e) {
    EXPECT_EQ(e.ReplyCode(), 550);
    EXPECT_NE(e.message().find("No such file or directory"), std::string::npos) << e.message();
  }
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(client.Size("anything"), -1); // the connection still answers in step
}

// A 530 refusal ends the session: the status lines go on to disconnect, and the error text must
// not carry the password.
TEST_F(FtpClientTest, ARefusedLoginClosesTheConnectionAndNeverShowsThePassword) {
  client.Password = "wrong-password";
  try {
    client.Connect();
    FAIL() << "logged in with a wrong password";
  } catch (const EFtpReplyError& e) {
    EXPECT_EQ(e.ReplyCode(), 530);
    EXPECT_EQ(e.message().find("wrong-password"), std::string::npos);
  }
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(events.only("status: "),
            (Lines{"status: Connecting to 127.0.0.1.", "status: Connected.",
                   "status: Disconnecting.", "status: Disconnected."}));
}

TEST_F(FtpClientTest, AnonymousLoginWorks) {
  client.Username = "anonymous";
  client.Password = "anonymous@localhost";
  client.Connect();
  EXPECT_TRUE(client.Connected());
}

// Nothing listens on the free port, so the connect is refused. There is no "Connected." status
// between connecting and disconnecting.
TEST_F(FtpClientTest, ARefusedConnectionRaisesSocketError10061) {
  client.Port = test::freeLoopbackPort();
  try {
    client.Connect();
    FAIL() << "connected to a closed port";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.message(), "Socket Error # 10061\r\nConnection refused.");
  }
  EXPECT_EQ(events.only("status: "), (Lines{"status: Connecting to 127.0.0.1.",
                                            "status: Disconnecting.", "status: Disconnected."}));
}

// With a name rather than an address, resolving is the first status reported.
TEST_F(FtpClientTest, AHostNameIsResolvedFirst) {
  client.Host = "localhost";
  client.Connect();
  EXPECT_EQ(events.only("status: ").front(), "status: Resolving hostname localhost.");
}

// The 8 MiB file is far longer than one block. Aborting in the first work event leaves only that
// 32,768-byte block on disk, raises no error from Get, and sends ABOR.
TEST_F(FtpClientTest, AbortStopsTheTransferWithoutAnErrorAndKeepsTheBlocksRead) {
  remote().write("big.bin", patternBytes(8 << 20));
  client.Connect();
  client.OnWork = [&](NetComponent&, TWorkMode, int64_t) { client.Abort(); };
  {
    auto target = createTarget("big.bin");
    (void)client.Get("big.bin", *target, false);
  }
  EXPECT_TRUE(test::sameBytes(local.read("big.bin"), patternBytes(32768)));
  const Lines commands = takeCommands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "ABOR"), commands.end());
}

// 2^32 + 5 = 4,294,967,301, an offset that does not fit in 32 bits. Only the 3,000-byte tail is
// written, at that offset.
TEST_F(FtpClientTest, FilesPast4GiBResumeWith64BitOffsets) {
  // Sparse files: only the last bytes are real, so the test costs no disk and no time.
  const uint64_t offset = (uint64_t{1} << 32) + 5;
  const std::string tail = patternBytes(3000, 11);
  {
    FileStream remoteFile(remote().file("huge.bin"), FileStream::Mode::Create,
                          FileAccess::ReadWrite, FileShare::None);
    remoteFile.setSize(offset);
    remoteFile.seek(offset);
    remoteFile.writeAll(asBytes(tail));
    auto localFile = createTarget("huge.bin");
    localFile->setSize(offset);
  }
  client.Connect();
  // Size must report the full 64-bit length, offset plus 3,000.
  EXPECT_EQ(client.Size("huge.bin"), static_cast<int64_t>(offset + tail.size()));
  (void)takeCommands();
  auto target = openTarget("huge.bin");
  target->seek(target->size());
  EXPECT_TRUE(client.Get("huge.bin", *target, true));
  EXPECT_EQ(target->size(), offset + tail.size());
  // Reads the tail back from the offset to show the resumed bytes landed past 4 GiB.
  std::string back(tail.size(), '\0');
  target->seek(offset);
  target->readExact({reinterpret_cast<std::byte*>(back.data()), back.size()});
  EXPECT_EQ(back, tail);
  EXPECT_EQ(takeCommands(),
            (Lines{"REST 1", "REST 0", "PORT", "REST 4294967301", "RETR huge.bin"}));
}

// Same resume as above over a passive data connection: 20,000 local bytes completed to 50,000.
TEST_F(FtpClientTest, PassiveModeFetchesAndResumesToo) {
  const std::string whole = patternBytes(50000);
  remote().write("passive.bin", whole);
  local.write("passive.bin", whole.substr(0, 20000));
  client.Passive = true;
  client.Connect();
  auto target = openTarget("passive.bin");
  target->seek(target->size());
  EXPECT_TRUE(client.Get("passive.bin", *target, true));
  target.reset();
  EXPECT_TRUE(test::sameBytes(local.read("passive.bin"), whole));
}

// Each case makes one handler throw. The remote file is 80,000 bytes and the local one is refilled
// with 100,000 "x" before each case.
TEST_F(FtpClientTest, AnErrorFromAWorkHandlerEndsTheTransfer) {
  struct Case {
    const char* failingEvent;
    Lines events;
    std::string fileAfter; // the old content is 100,000 "x"
  };
  const Case cases[] = {
      // The begin handler's error: nothing read, no end event, the file untouched.
      {"begin",
       {"status: Starting FTP transfer", "begin 0 [data]", "status: Transfer complete"},
       std::string(100000, 'x')},
      // The work handler's error: the block is written, the end event comes, the file is
      // cut at the write position.
      {"work",
       {"status: Starting FTP transfer", "begin 0 [data]", "work 32768 [data]", "end [data]",
        "status: Transfer complete"},
       patternBytes(32768)},
  };
  remote().write("fail.bin", patternBytes(80000));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failingEvent);
    local.write("fail.bin", std::string(100000, 'x'));
    // Attached again before the handlers are read below, so each case wraps the log's handlers as
    // attach leaves them.
    events.attach(client);
    const std::string failing = c.failingEvent;
    auto begin = client.OnWorkBegin;
    auto work = client.OnWork;
    // The saved handler is captured by value and called first, so the event is logged before the
    // throw.
    client.OnWorkBegin = [&, begin](NetComponent& sender, TWorkMode mode, int64_t max) {
      begin(sender, mode, max);
      if (failing == "begin") {
        throw Exception("stop at begin");
      }
    };
    client.OnWork = [&, work](NetComponent& sender, TWorkMode mode, int64_t count) {
      work(sender, mode, count);
      if (failing == "work") {
        throw Exception("stop at work");
      }
    };
    // In the first case the client was never connected, so it goes straight to Connect.
    if (client.Connected()) {
      client.Disconnect(); // the failed transfer leaves the control connection out of step
    }
    client.Connect();
    events.lines.clear();
    {
      auto target = openTarget("fail.bin");
      EXPECT_THROW((void)client.Get("fail.bin", *target, false), Exception);
    }
    EXPECT_EQ(events.lines, c.events);
    EXPECT_TRUE(test::sameBytes(local.read("fail.bin"), c.fileAfter));
  }
}

// Without Connect the Get fails with a socket error, yet both transfer status texts are still
// raised around it.
TEST_F(FtpClientTest, FetchingWithoutAConnectionRaisesSocketError10057) {
  MemoryStream target;
  EXPECT_THROW((void)client.Get("x", target, false), ESocketError);
  EXPECT_EQ(events.lines, (Lines{"status: Starting FTP transfer", "status: Transfer complete"}));
}

} // namespace
