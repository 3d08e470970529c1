#include "DownloadFixture.h"
#include "ScriptedFtpDialogue.h"
#include "app/download/ResumeRecord.h"
#include "net/FtpTestSupport.h"
#include "platform/Exception.h"
#include "platform/FileStream.h"
#include "support/FtpServer.h"
#include "support/Ports.h"
#include "support/SameBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace vakdune;
using namespace vakdune::app;
using vakdune::test::FtpServer;
using vakdune::test::patternBytes;
using vakdune::test::ScriptedFtpServer;
using vakdune::test::TempFolder;

namespace {

constexpr size_t kZipSize = 3 * 1024 * 1024 + 1234; // not on the block grid
constexpr size_t kPackageSize = 70000;

const char* const kDescriptor =
    "[zip]\r\nfilename=dat-5000.zip\r\nfilepath=/pub/antivirus/datfiles/4.x/\r\n"
    "[SuperDat-IA32]\r\nfilename=sdat5000.exe\r\nDATVersion=5000\r\n"
    "EngineVersion=4400\r\n";

// The time the vendor's files carry: long past, so that their MDTM proves their version.
const std::chrono::sys_seconds kVendorTime = std::chrono::sys_days(std::chrono::year(2020) / 1 / 1);
constexpr const char* kVendorMdtm = "20200101000000";

void setFileTime(const std::filesystem::path& path, std::chrono::sys_seconds time) {
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(time));
}

// A vendor's server: the descriptor and both update forms in the 4.x folder.
struct VendorServer {
  VendorServer() {
    std::filesystem::create_directories(root.path() / "pub/antivirus/datfiles/4.x");
    for (const auto& [name, bytes] :
         {std::pair<std::string, std::string>{"update.ini", kDescriptor},
          {"dat-5000.zip", patternBytes(kZipSize)},
          {"sdat5000.exe", patternBytes(kPackageSize, 7)}}) {
      root.write("pub/antivirus/datfiles/4.x/" + name, bytes);
      setFileTime(root.path() / "pub/antivirus/datfiles/4.x" / name, kVendorTime);
    }
  }
  [[nodiscard]] std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }

  TempFolder root{"vendor"};
  FtpServer server{root.path().string()};
};

UpdateInfo vendorInfo() {
  return ReadUpdateInfo(IniFile::parse(kDescriptor));
}

class FtpDownload : public ::testing::Test {
protected:
  VendorServer vendor;
  DownloadFixture f{vendor.host()};
};

TEST_F(FtpDownload, DescriptorIsFetchedReadAndDeleted) {
  const std::optional<UpdateInfo> info = f.downloader->fetchDescriptor();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->ZipName, "dat-5000.zip");
  EXPECT_EQ(info->PackageName, "sdat5000.exe");
  EXPECT_EQ(CaptionWithVersions("Vakdune", *info), "Vakdune病毒库版本：5000杀毒引擎版本：4400");
  EXPECT_FALSE(f.exists("update.ini"));
  EXPECT_TRUE(f.dialogs.shown().empty());
  EXPECT_TRUE(f.transfers.empty()); // the descriptor is nothing to install
  const std::vector<std::string>& status = f.view.statusLines;
  EXPECT_NE(std::find(status.begin(), status.end(), "Transfer complete"), status.end());
  // The log holds one connection entry, with the password masked.
  ASSERT_EQ(f.downloader->log().lines().size(), 2U);
  EXPECT_TRUE(f.downloader->log().lines()[1].ends_with(
      " -> 用户名：anonymous密码；*****端口:" + std::to_string(vendor.server.port()) +
      "目录:/pub/antivirus/datfiles/4.x"));
  EXPECT_EQ(f.read("断点续传日志.log"), f.downloader->log().fileBytes());
}

TEST_F(FtpDownload, AStaleDescriptorIsReplacedNotContinued) {
  f.work.write("update.ini", std::string(5000, 'x'));
  const std::optional<UpdateInfo> info = f.downloader->fetchDescriptor();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->DatVersionValue, "5000");
}

// Refused like a missing descriptor: the caption gets the labels only, and the status
// list says why.
TEST(FtpDescriptorFetch, ADescriptorThatIsNotUsableIsRefusedLikeAMissingOne) {
  const struct {
    std::string descriptor;
    std::string status;
  } cases[] = {
      {"[zip]\r\nfilename=dat-5000.zip\r\nfilepath=@127.0.0.1:1/pub/\r\n"
       "[SuperDat-IA32]\r\nDATVersion=5000\r\n",
       "The update descriptor was refused: the value of [zip] filepath is not allowed."},
      {"[zip]\r\nfilename=dat-5000.zip\r\nfilepath=/pub/\r\n"
       "[SuperDat-IA32]\r\nfilename=version.dll\r\nDATVersion=5000\r\n",
       "The update descriptor was refused: the value of [SuperDat-IA32] filename is not allowed."},
      {"[SuperDat-IA32]\r\nDATVersion=5000\r\n" + std::string(size_t{1024} * 1024, ';'),
       "The update descriptor was refused: it is larger than 1 MiB."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    TempFolder root("vendor");
    std::filesystem::create_directories(root.path() / "pub/antivirus/datfiles/4.x");
    root.write("pub/antivirus/datfiles/4.x/update.ini", c.descriptor);
    FtpServer server(root.path().string());
    DownloadFixture f("127.0.0.1:" + std::to_string(server.port()));

    const std::optional<UpdateInfo> info = f.downloader->fetchDescriptor();

    ASSERT_TRUE(info);
    EXPECT_EQ(CaptionWithVersions("Vakdune", *info), "Vakdune病毒库版本：杀毒引擎版本：");
    EXPECT_EQ(info->ZipPath, "");
    EXPECT_EQ(f.view.statusLines.back(), c.status);
    EXPECT_FALSE(f.exists("update.ini"));
    EXPECT_TRUE(f.dialogs.shown().empty());
  }
}

TEST_F(FtpDownload, TheChoiceFetchesTheZipOrThePackage) {
  const struct {
    Choice choice;
    const char* file;
    size_t size;
    size_t offset;
  } cases[] = {
      {Choice::Zip, "dat-5000.zip", kZipSize, 0},
      {Choice::Package, "sdat5000.exe", kPackageSize, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    f.transfers.clear();
    f.download(c.choice, vendorInfo());
    EXPECT_EQ(f.downloader->TargetFile(), c.file);
    EXPECT_EQ(f.read(c.file), patternBytes(c.size, c.offset));
    EXPECT_EQ(f.transfers, (std::vector<std::pair<std::string, bool>>{{c.file, true}}));
  }
  EXPECT_TRUE(f.dialogs.shown().empty());
}

TEST_F(FtpDownload, ExistingFileQuestion) {
  const std::string whole = patternBytes(kPackageSize, 7);
  const struct {
    DialogButton answer;
    std::string before;
    std::string after;
    bool transfers;
  } cases[] = {
      {DialogButton::Yes, whole.substr(0, 40000), whole, true}, // no record: fetched whole
      {DialogButton::No, std::string(90000, 'x'), whole, true}, // fetched anew and cut
      {DialogButton::Cancel, std::string(10, 'x'), std::string(10, 'x'), false},
  };
  for (const auto& c : cases) {
    f.work.write("sdat5000.exe", c.before);
    f.dialogs.clear();
    f.view.statusLines.clear();
    f.transfers.clear();
    f.dialogs.answer(c.answer);
    f.download(Choice::Package, vendorInfo());
    ASSERT_EQ(f.dialogs.shown().size(), 1U);
    const MessageRequest& box = f.dialogs.shown()[0].message;
    EXPECT_EQ(box.text, "文件已经存在，是否续传？");
    EXPECT_EQ(box.caption, "Confirm");
    EXPECT_EQ(box.icon, DialogIcon::Question);
    EXPECT_EQ(box.buttons, (std::vector<DialogButton>{DialogButton::Yes, DialogButton::No,
                                                      DialogButton::Cancel}));
    EXPECT_EQ(box.defaultButton, DialogButton::Yes);
    EXPECT_EQ(box.escapeButton, DialogButton::Cancel);
    EXPECT_EQ(f.read("sdat5000.exe"), c.after);
    EXPECT_EQ(f.view.statusLines.empty(), !c.transfers);
    EXPECT_EQ(f.transfers.size(), c.transfers ? 1U : 0U);
  }
}

TEST_F(FtpDownload, AbortKeepsWholeBlocksAndALaterResumeCompletesTheFile) {
  int works = 0;
  f.view.onEvents = [&] {
    if (++works == 1) { // the first block: the click takes effect at the second
      f.downloader->requestAbort();
    }
  };
  f.download(Choice::Zip, vendorInfo());
  const std::string part = f.read("dat-5000.zip");
  EXPECT_LT(part.size(), kZipSize);
  EXPECT_GT(part.size(), 0U);
  EXPECT_EQ(part.size() % 32768, 0U);
  EXPECT_EQ(part, patternBytes(kZipSize).substr(0, part.size()));
  EXPECT_EQ(f.transfers, (std::vector<std::pair<std::string, bool>>{{"dat-5000.zip", false}}));
  // The idle HTTP component reports its disconnect too.
  const std::vector<std::string>& status = f.view.statusLines;
  EXPECT_NE(std::find(status.begin(), status.end(), "Disconnecting."), status.end());

  f.view.onEvents = nullptr;
  f.dialogs.answer(DialogButton::Yes);
  f.download(Choice::Zip, vendorInfo());
  EXPECT_EQ(f.read("dat-5000.zip"), patternBytes(kZipSize));
  EXPECT_EQ(f.transfers.back(), (std::pair<std::string, bool>{"dat-5000.zip", true}));
}

// A download is interrupted in the middle of the file; the file is then left alone, or
// replaced by another of the same size — within the same second, so that its time and
// size stay, or an hour later. The resume continues the part (REST) only where the
// server's MDTM proves that the file is still the one the part came from; everywhere else
// the result is the new file, byte for byte.
TEST(FtpResume, APartIsContinuedOnlyWhereTheServerProvesTheFileUnchanged) {
  enum class Change { None, SameSecond, HourLater };
  const struct {
    const char* name;
    bool mdtm; // the server names file times
    bool old;  // the file's time lies long back
    Change change;
    std::string why; // the status line that says why the part is not continued
  } cases[] = {
      {"no MDTM", false, true, Change::SameSecond,
       "The server names no file time or strong ETag to check the part by; downloading it "
       "from the start"},
      {"replaced within the same second", true, false, Change::SameSecond,
       "The remote file's time lies too close to when the part was recorded to prove it "
       "unchanged; downloading it from the start"},
      {"replaced an hour later", true, true, Change::HourLater,
       "The remote file has changed; downloading it from the start"},
      {"left alone", true, true, Change::None, ""},
  };
  const std::string original = patternBytes(kZipSize);
  const std::string replacement = patternBytes(kZipSize, 9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root("resume-ftp");
    const std::filesystem::path remote = root.path() / "dat-5000.zip";
    root.write("dat-5000.zip", original);
    if (c.old) {
      setFileTime(remote, kVendorTime);
    }
    const auto time = std::filesystem::last_write_time(remote);
    FtpServer::Options options;
    options.mdtm = c.mdtm;
    const FtpServer server(root.path().string(), options);
    const std::string address = "ftp://" + server.authority() + "/dat-5000.zip";
    DownloadFixture f(server.authority());
    bool recordedWhileRunning = false;
    int works = 0;
    f.view.onEvents = [&] {
      if (++works == 1) {
        recordedWhileRunning = f.exists("dat-5000.zip.resume");
        f.downloader->requestAbort();
      }
    };
    EXPECT_FALSE(f.downloader->download(address, "dat-5000.zip", false));
    const size_t part = f.read("dat-5000.zip").size();
    ASSERT_LT(part, kZipSize);
    EXPECT_TRUE(recordedWhileRunning);
    EXPECT_TRUE(f.exists("dat-5000.zip.resume")); // kept with the part

    if (c.change != Change::None) {
      root.write("dat-5000.zip", replacement);
      std::filesystem::last_write_time(
          remote, c.change == Change::SameSecond ? time : time + std::chrono::hours(1));
    }
    f.view.onEvents = nullptr;
    f.view.statusLines.clear();
    std::string sent;
    vakdune::test::recordCommands(f.downloader->FtpClient1, sent);
    EXPECT_TRUE(f.downloader->download(address, "dat-5000.zip", true));
    EXPECT_TRUE(vakdune::test::sameBytes(f.read("dat-5000.zip"),
                                         c.change == Change::None ? original : replacement));
    EXPECT_EQ(sent.find("REST " + std::to_string(part) + "\r\n") != std::string::npos,
              c.why.empty())
        << sent;
    const std::vector<std::string>& status = f.view.statusLines;
    const auto anew = [](const std::string& line) {
      return line.ends_with("downloading it from the start");
    };
    EXPECT_EQ(std::count_if(status.begin(), status.end(), anew), c.why.empty() ? 0 : 1);
    EXPECT_EQ(std::count(status.begin(), status.end(), c.why), c.why.empty() ? 0 : 1);
    EXPECT_FALSE(f.exists("dat-5000.zip.resume"));
  }
}

// What decides between continuing the part and fetching the file whole, for a part of
// 40,000 bytes: its record, when one can be read, and its length.
TEST_F(FtpDownload, ThePartsRecordAndLengthDecideTheResume) {
  const std::string whole = patternBytes(kPackageSize, 7);
  const std::string address = "ftp://" + vendor.host() + "/pub/antivirus/datfiles/4.x/sdat5000.exe";
  const auto record = [](const std::string& recordedAddress, size_t size, const char* mdtm) {
    return "[Resume]\r\nAddress=" + recordedAddress + "\r\nRemoteSize=" + std::to_string(size) +
           "\r\nMDTM=" + mdtm + "\r\nRecorded=20260101000000\r\n";
  };
  const std::string changed = "The remote file has changed; downloading it from the start";
  const struct {
    const char* name;
    std::string part;
    std::optional<std::string> record; // the side file's bytes
    std::string why;                   // the status line that says why the part is not continued
  } cases[] = {
      {"a record that vouches for the part", whole.substr(0, 40000),
       record(address, kPackageSize, kVendorMdtm), ""},
      {"no record", whole.substr(0, 40000), std::nullopt,
       "The part has no resume record to check it by; downloading it from the start"},
      {"a damaged record counts as none", whole.substr(0, 40000), "\x01garbage",
       "The part has no resume record to check it by; downloading it from the start"},
      {"a record of another address", whole.substr(0, 40000),
       record("http://" + vendor.host() + "/sdat5000.exe", kPackageSize, kVendorMdtm),
       "The part came from another address; downloading it from the start"},
      {"a record without a time", whole.substr(0, 40000), record(address, kPackageSize, ""),
       "The server names no file time or strong ETag to check the part by; downloading it "
       "from the start"},
      {"a record of another size", whole.substr(0, 40000),
       record(address, kPackageSize + 1, kVendorMdtm), changed},
      {"a record of another time", whole.substr(0, 40000),
       record(address, kPackageSize, "19990101000000"), changed},
      {"a part longer than the remote file", std::string(kPackageSize + 100, 'x'),
       record(address, kPackageSize, kVendorMdtm), changed},
  };
  // Outlives the loop: the connection that records into it stays open between rounds.
  std::string sent;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.work.write("sdat5000.exe", c.part);
    std::filesystem::remove(f.work.file("sdat5000.exe.resume"));
    if (c.record) {
      f.work.write("sdat5000.exe.resume", *c.record);
    }
    f.view.statusLines.clear();
    vakdune::test::recordCommands(f.downloader->FtpClient1, sent);
    sent.clear();
    f.dialogs.answer(DialogButton::Yes);
    f.download(Choice::Package, vendorInfo());
    EXPECT_TRUE(vakdune::test::sameBytes(f.read("sdat5000.exe"), whole));
    EXPECT_EQ(sent.find("REST 40000\r\n") != std::string::npos, c.why.empty()) << sent;
    const std::vector<std::string>& status = f.view.statusLines;
    EXPECT_EQ(std::count(status.begin(), status.end(), c.why), c.why.empty() ? 0 : 1);
    EXPECT_FALSE(f.exists("sdat5000.exe.resume"));
  }
}

// A file whose time changed while it was being fetched may hold bytes of two versions:
// the transfer is not completed, and its record stays with the part.
TEST_F(FtpDownload, AFileChangedDuringTheTransferIsNotCompleted) {
  const std::filesystem::path remote =
      vendor.root.path() / "pub/antivirus/datfiles/4.x/dat-5000.zip";
  int works = 0;
  f.view.onEvents = [&] {
    if (++works == 1) {
      std::filesystem::last_write_time(remote, std::filesystem::last_write_time(remote) +
                                                   std::chrono::hours(1));
    }
  };
  f.download(Choice::Zip, vendorInfo());
  EXPECT_EQ(f.transfers.back(), (std::pair<std::string, bool>{"dat-5000.zip", false}));
  const std::vector<std::string>& status = f.view.statusLines;
  EXPECT_NE(std::find(status.begin(), status.end(), "The remote file changed during the transfer."),
            status.end());
  EXPECT_TRUE(f.exists("dat-5000.zip.resume"));
}

// A record that cannot be written costs only the check of a later resume.
TEST_F(FtpDownload, ARecordThatCannotBeWrittenDoesNotStopTheDownload) {
  std::filesystem::create_directory(f.work.file("dat-5000.zip.resume"));
  f.download(Choice::Zip, vendorInfo());
  EXPECT_EQ(f.transfers.back(), (std::pair<std::string, bool>{"dat-5000.zip", true}));
  EXPECT_TRUE(vakdune::test::sameBytes(f.read("dat-5000.zip"), patternBytes(kZipSize)));
  const std::vector<std::string>& status = f.view.statusLines;
  EXPECT_NE(std::find(status.begin(), status.end(),
                      "The resume record could not be written; a later resume cannot be checked."),
            status.end());
}

TEST_F(FtpDownload, ProgressShowsTheRemoteSizeAsTotal) {
  f.download(Choice::Zip, vendorInfo());
  EXPECT_EQ(f.downloader->State.RemoteSize, static_cast<int64_t>(kZipSize));
  EXPECT_EQ(f.view.progressMaximum, static_cast<int64_t>(kZipSize));
  // The last shorter block raises no work event, but the finished download shows the
  // whole file.
  EXPECT_EQ(f.view.label, "下载进度:3073K字节,总共:3073K字节,约100%");
  EXPECT_EQ(f.view.progressPosition, static_cast<int64_t>(kZipSize));
}

TEST_F(FtpDownload, MissingFolderIsShownAtStartUpAndLeavesTheCaptionAlone) {
  std::filesystem::remove_all(vendor.root.path() / "pub/antivirus/datfiles/4.x");
  EXPECT_FALSE(f.downloader->fetchDescriptor());
  ASSERT_EQ(f.dialogs.shown().size(), 1U);
  const MessageRequest& box = f.dialogs.shown()[0].message;
  EXPECT_EQ(box.caption, "Vakdune");
  EXPECT_EQ(box.icon, DialogIcon::None);
  EXPECT_NE(box.text.find("No such file or directory"), std::string::npos) << box.text;
  EXPECT_FALSE(f.exists("update.ini")); // the empty file made for the download is gone
}

TEST_F(FtpDownload, MissingRemoteFileRaisesTheServersText) {
  UpdateInfo info = vendorInfo();
  info.ZipName = "dat-9999.zip";
  EXPECT_THROW(f.download(Choice::Zip, info), Exception);
  EXPECT_EQ(f.downloader->State.RemoteSize, -1);
  EXPECT_TRUE(f.transfers.empty());
}

TEST_F(FtpDownload, LockedLocalFileRaisesTheOpenError) {
  f.work.write("dat-5000.zip", "old");
  const FileStream holder("dat-5000.zip", FileStream::Mode::OpenExisting, FileAccess::ReadWrite,
                          FileShare::None);
  f.dialogs.answer(DialogButton::Yes);
  try {
    f.download(Choice::Zip, vendorInfo());
    FAIL() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_TRUE(error.message().starts_with("Cannot open file \"" + f.work.file("dat-5000.zip")))
        << error.message();
  }
  EXPECT_EQ(f.read("dat-5000.zip"), "old");
  EXPECT_EQ(f.downloader->log().lines().size(), 1U); // no connection was attempted
}

TEST_F(FtpDownload, UserWithoutPasswordIsAskedAndThePasswordNeverLogged) {
  f.dialogs.answerInput(std::string(FtpServer::kPassword));
  const std::string address = "ftp://" + std::string(FtpServer::kUser) + "@" + vendor.host() +
                              "/pub/antivirus/datfiles/4.x/sdat5000.exe";
  EXPECT_TRUE(f.downloader->download(address, "sdat5000.exe", false));
  ASSERT_EQ(f.dialogs.shown().size(), 1U);
  const InputRequest& prompt = f.dialogs.shown()[0].inputRequest;
  EXPECT_EQ(prompt.caption, "输入框");
  EXPECT_EQ(prompt.prompt, "请输入登陆ftp密码");
  EXPECT_TRUE(prompt.masked);
  EXPECT_EQ(prompt.maxLength, 255);
  EXPECT_EQ(f.read("sdat5000.exe"), patternBytes(kPackageSize, 7));
  EXPECT_EQ(f.read("断点续传日志.log").find(FtpServer::kPassword), std::string::npos);
}

// No box, but the last status line says why; the empty file the download opened is gone,
// and a part that was there before is left as it was.
TEST_F(FtpDownload, ConnectionFailuresEndWithoutABoxButWithTheirCause) {
  const std::string unusedPort = std::to_string(vakdune::test::freeLoopbackPort());
  const struct {
    std::string address;
    size_t logEntries;
    std::string cause; // in the last status line; empty: no connection was tried
  } cases[] = {
      {"ftp://127.0.0.1:" + unusedPort + "/x/f.zip", 1, "Connection refused."},
      {"ftp://127.0.0.1:abc/x/f.zip", 0, ""}, // port is no number
      {"ftp://127.0.0.1:99999/x/f.zip", 0, ""},
      {"ftp://127.0.0.1/x:1/f.zip", 0, ""}, // ":" only in the path
      {"ftp://nobody:wrong@" + vendor.host() + "/f.zip", 1,
       "Authentication failed."}, // login refused
      {"ftp://no-such-host.invalid/f.zip", 1, "Host not found."},
  };
  size_t entries = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    for (const bool partBefore : {false, true}) {
      if (partBefore) {
        f.work.write("f.zip", "part");
      }
      f.view.statusLines.clear();
      EXPECT_FALSE(f.downloader->download(c.address, "f.zip", partBefore));
      EXPECT_TRUE(f.dialogs.shown().empty());
      EXPECT_EQ(f.exists("f.zip"), partBefore);
      if (partBefore) {
        EXPECT_EQ(f.read("f.zip"), "part");
        std::filesystem::remove(f.work.file("f.zip"));
      }
      entries += c.logEntries;
      EXPECT_EQ(f.downloader->log().lines().size(), entries);
      if (!c.cause.empty()) {
        ASSERT_FALSE(f.view.statusLines.empty());
        EXPECT_NE(f.view.statusLines.back().find(c.cause), std::string::npos)
            << f.view.statusLines.back();
        EXPECT_EQ(f.view.statusLines.back(), f.downloader->failureReason());
      }
    }
  }
}

TEST_F(FtpDownload, UnknownAddressTouchesNoFile) {
  for (const char* address : {"gopher://host/f.zip", "", " ftp://host/f.zip", "\xff\xfe/f.zip"}) {
    f.dialogs.clear();
    EXPECT_FALSE(f.downloader->download(address, "f.zip", false));
    ASSERT_EQ(f.dialogs.shown().size(), 1U);
    EXPECT_EQ(f.dialogs.shown()[0].message.text, "不可识别的地址！");
    EXPECT_EQ(f.dialogs.shown()[0].message.caption, "Vakdune");
    EXPECT_FALSE(f.exists("f.zip"));
  }
}

// The setting decides the data connection mode of every transfer of the run, the
// descriptor's included. The server allows no active mode and listens on ::1, named by
// the host setting in brackets.
TEST(FtpDownloadModes, TheDataModeSettingRulesEveryTransferOfTheRun) {
  TempFolder root("vendor-v6");
  std::filesystem::create_directories(root.path() / "pub/antivirus/datfiles/4.x");
  root.write("pub/antivirus/datfiles/4.x/update.ini", kDescriptor);
  root.write("pub/antivirus/datfiles/4.x/dat-5000.zip", patternBytes(kZipSize));
  const FtpServer server(root.path().string(), {"::1", true});
  const std::string switched = "Active mode failed; retrying in passive mode";
  struct Case {
    FtpDataMode mode;
    size_t switches; // status lines telling of the switch
  };
  for (const Case& c : {Case{FtpDataMode::Auto, 1}, Case{FtpDataMode::Passive, 0}}) {
    DownloadFixture f(server.authority(), c.mode);
    const std::optional<UpdateInfo> info = f.downloader->fetchDescriptor();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ZipName, "dat-5000.zip");
    f.download(Choice::Zip, *info);
    EXPECT_TRUE(f.dialogs.shown().empty());
    EXPECT_TRUE(test::sameBytes(f.read("dat-5000.zip"), patternBytes(kZipSize)));
    const std::vector<std::string>& status = f.view.statusLines;
    EXPECT_EQ(static_cast<size_t>(std::count(status.begin(), status.end(), switched)), c.switches);
    EXPECT_NE(std::find(status.begin(), status.end(), "Connecting to ::1."), status.end());
  }

  // Active mode only fails as it always did: the server's text in a box, no values.
  DownloadFixture f(server.authority(), FtpDataMode::Active);
  EXPECT_FALSE(f.downloader->fetchDescriptor());
  ASSERT_EQ(f.dialogs.shown().size(), 1U);
  EXPECT_EQ(f.dialogs.shown()[0].message.text, "Permission denied.\r\n");
}

// A transfer is complete only when the bytes on disk are the announced size — by SIZE, or
// by the reply that began the transfer — and the server confirmed the end; otherwise the
// part is not handed on as the file. Where nobody named a size, the status list says that
// the file could not be checked. Data past the announced size is not even stored: the
// transfer stops there.
TEST(FtpDownloadFaults, AShortLongOrServerAbortedTransferIsNotCompleted) {
  const struct {
    const char* name;
    const char* sizeReply;
    const char* openingReply;
    const char* endReplies;
    bool completed;
    const char* lastStatus;
    size_t kept;
  } cases[] = {
      {"size lie", "213 100000", "150 go", R"(226 done\r\n)", false,
       "Received 50000 bytes of the 100000 announced.", 50000},
      {"aborted by the server", "213 50000", "150 go",
       R"(426 Connection closed; transfer aborted.\r\n226 Closing data connection.\r\n)", false,
       "Transfer aborted", 50000},
      {"longer than its size", "213 20000", "150 go", R"(226 done\r\n)", false,
       "The transfer was stopped at its size limit of 20000 bytes.", 20000},
      {"no SIZE, the size named as the transfer began", "550 not available",
       "150 Opening BINARY mode data connection for f.zip (100000 bytes).", R"(226 done\r\n)",
       false, "Received 50000 bytes of the 100000 announced.", 50000},
      {"no SIZE, longer than the size named as the transfer began", "550 not available",
       "150 Opening BINARY mode data connection for f.zip (20000 bytes).", R"(226 done\r\n)", false,
       "The transfer was stopped at its size limit of 20000 bytes.", 20000},
      {"no size named at all", "550 not available", "150 go", R"(226 done\r\n)", true,
       "The server announced no size; the file cannot be checked for completeness.", 50000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder scriptFolder("ending-ftp");
    ScriptedFtpServer server(scriptFolder.path().string(),
                             fiftyThousandBytesDialogue(c.sizeReply, c.openingReply, c.endReplies));
    DownloadFixture f("127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(f.downloader->download(
                  "ftp://127.0.0.1:" + std::to_string(server.port()) + "/d/f.zip", "f.zip", false),
              c.completed);
    EXPECT_EQ(f.read("f.zip"), patternBytes(c.kept));
    EXPECT_EQ(f.view.statusLines.back(), c.lastStatus);
  }
}

} // namespace
