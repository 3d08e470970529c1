// The FTP client's data connection modes against real servers (pyftpdlib) on 127.0.0.1
// and ::1: the commands each mode sends for each address family, and active mode giving
// way to passive mode where the server allows no active mode.
#include "net/FtpClient.h"
#include "net/FtpTestSupport.h"
#include "platform/FileStream.h"
#include "support/ErrorOf.h"
#include "support/FtpServer.h"
#include "support/NetEventLog.h"
#include "support/SameBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace vakdune;
using namespace vakdune::net;
using namespace vakdune::test;
using Lines = std::vector<std::string>;

namespace {

// Each mode maps to two client flags in useServer: Active sets neither Passive nor
// FallBackToPassive, Passive sets only Passive, and GivingWay keeps active mode but sets
// FallBackToPassive.
enum class Mode { Active, Passive, GivingWay };

// With 40000 of the 100000 bytes already present, a resumed fetch must send REST 40000 and append
// the other 60000 bytes.
constexpr size_t kFileSize = 100000;
constexpr size_t kPartSize = 40000;

class FtpDataModeTest : public ::testing::Test {
protected:
  // The remote folder and its f.bin are made once for the whole suite, and the IPv4 and IPv6
  // servers of every test serve the same folder.
  static void SetUpTestSuite() {
    root_ = std::make_unique<TempFolder>("ftp-modes-root");
    root_->write("f.bin", patternBytes(kFileSize));
  }
  static void TearDownTestSuite() { root_.reset(); }

  // A fresh client is built on each call, so a Passive flag that an earlier fallback turned on
  // cannot leak into the next case.
  void useServer(const FtpServer& server, const std::string& loopback, Mode mode) {
    client = std::make_unique<TFtpClient>();
    client->Host = loopback.find(':') != std::string::npos ? "[" + loopback + "]" : loopback;
    client->Port = server.port();
    client->Username = FtpServer::kUser;
    client->Password = FtpServer::kPassword;
    client->ReadTimeout = 20000;
    client->ConnectTimeout = 5000;
    client->DataConnectTimeout = 5000;
    client->Passive = mode == Mode::Passive;
    client->FallBackToPassive = mode == Mode::GivingWay;
    // The event log is cleared before the client connects, so a later status check starts with
    // this connection's "Connecting to" line.
    events.lines.clear();
    events.attach(*client);
    sent.clear();
    test::recordCommands(*client, sent);
    client->Connect();
  }

  // Fetches f.bin into `name`, resuming what is there when asked; the commands of the
  // retrieve by their names.
  Lines fetch(const std::string& name, bool resume) {
    // Clearing the record here drops the login commands, so only the retrieve's commands are
    // parsed below.
    sent.clear();
    {
      // OpenExisting needs the file to exist, which is why every caller writes it first. The
      // stream is destroyed at the end of the block, before the test reads the file back.
      FileStream target(local.file(name), FileStream::Mode::OpenExisting, FileAccess::ReadWrite,
                        FileShare::None);
      // Seeking to the end puts the write position after the part already present, so resumed
      // bytes are appended rather than written over it.
      if (resume) {
        target.seek(target.size());
      }
      EXPECT_TRUE(client->Get("f.bin", target, resume));
    }
    Lines names;
    // Only lines ending in CRLF are taken, and each search starts two bytes past the previous line
    // end.
    for (size_t start = 0, end = sent.find("\r\n"); end != std::string::npos;
         start = end + 2, end = sent.find("\r\n", start)) {
      const std::string line = sent.substr(start, end - start);
      // REST lines are kept whole because their offset is what the tests check. Other lines are
      // cut at the first space, so "RETR f.bin" becomes "RETR".
      names.push_back(line.starts_with("REST ") ? line : line.substr(0, line.find(' ')));
    }
    return names;
  }

  static TempFolder& remote() { return *root_; }

  std::unique_ptr<TFtpClient> client;
  NetEventLog events;
  std::string sent;
  TempFolder local{"ftp-modes-local"};

private:
  static inline std::unique_ptr<TempFolder> root_;
};

TEST_F(FtpDataModeTest, EveryModeFetchesAndResumesOverIpv4AndIpv6) {
  struct Case {
    const char* loopback;
    Mode mode;
    const char* dataCommand;
  };
  // IPv4 active mode sends PORT and IPv6 active mode sends EPRT, while passive mode sends EPSV for
  // both families.
  const Case cases[] = {
      {"127.0.0.1", Mode::Active, "PORT"},    {"127.0.0.1", Mode::Passive, "EPSV"},
      {"127.0.0.1", Mode::GivingWay, "PORT"}, {"::1", Mode::Active, "EPRT"},
      {"::1", Mode::Passive, "EPSV"},         {"::1", Mode::GivingWay, "EPRT"},
  };
  const FtpServer v4(remote().path().string(), {"127.0.0.1", false});
  const FtpServer v6(remote().path().string(), {"::1", false});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.loopback) + " " + c.dataCommand);
    // The server whose family matches the loopback address is chosen.
    useServer(std::string(c.loopback) == "::1" ? v6 : v4, c.loopback, c.mode);
    local.write("whole.bin", "");
    EXPECT_EQ(fetch("whole.bin", false), (Lines{c.dataCommand, "RETR"}));
    EXPECT_TRUE(sameBytes(local.read("whole.bin"), patternBytes(kFileSize)));

    local.write("part.bin", patternBytes(kPartSize));
    // The REST 1 and REST 0 pair comes before the data command, and the REST carrying the local
    // size (40000) comes just before RETR.
    EXPECT_EQ(fetch("part.bin", true),
              (Lines{"REST 1", "REST 0", c.dataCommand, "REST 40000", "RETR"}));
    EXPECT_TRUE(sameBytes(local.read("part.bin"), patternBytes(kFileSize)));
    // All of these servers allow active mode, so no mode may report a fallback.
    EXPECT_EQ(std::count(events.lines.begin(), events.lines.end(),
                         "status: Active mode failed; retrying in passive mode"),
              0);
  }
}

// The server answers PORT and EPRT with 500: active mode fails with its text, and active
// mode that may give way fetches the file in passive mode, resuming it byte for byte,
// and starts the next transfer in passive mode at once.
TEST_F(FtpDataModeTest, AServerWithoutActiveModeIsServedInPassiveMode) {
  for (const char* loopback : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(loopback);
    const FtpServer server(remote().path().string(), {loopback, true});
    // The active command the server refuses depends on the family: EPRT for ::1 and PORT for
    // 127.0.0.1.
    const std::string refused = loopback == std::string("::1") ? "EPRT" : "PORT";

    // Without leave to give way, the refusal comes out as an EFtpReplyError whose text is the
    // reply without its code.
    useServer(server, loopback, Mode::Active);
    local.write("active.bin", "");
    EXPECT_EQ(errorOf<EFtpReplyError>([&] { (void)fetch("active.bin", false); }),
              "Permission denied.\r\n");

    useServer(server, loopback, Mode::GivingWay);
    local.write("part.bin", patternBytes(kPartSize));
    EXPECT_EQ(fetch("part.bin", true),
              (Lines{"REST 1", "REST 0", refused, "EPSV", "REST 40000", "RETR"}));
    EXPECT_TRUE(sameBytes(local.read("part.bin"), patternBytes(kFileSize)));
    EXPECT_EQ(events.only("status: "),
              (Lines{"status: Connecting to " + std::string(loopback) + ".", "status: Connected.",
                     "status: Connection established", "status: Starting FTP transfer",
                     "status: Active mode failed; retrying in passive mode",
                     "status: Transfer complete"}));

    // The same client is kept here rather than rebuilt, so its Passive flag, set by the fallback,
    // makes the second fetch go straight to EPSV.
    events.lines.clear();
    local.write("second.bin", "");
    EXPECT_EQ(fetch("second.bin", false), (Lines{"EPSV", "RETR"}));
    EXPECT_TRUE(sameBytes(local.read("second.bin"), patternBytes(kFileSize)));
    EXPECT_EQ(events.only("status: "),
              (Lines{"status: Starting FTP transfer", "status: Transfer complete"}));
  }
}

} // namespace
