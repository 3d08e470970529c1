#include "app/download/ActivityLog.h"

#include "platform/Exception.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vakdune::app;

namespace {

TEST(ActivityLog, TimestampIsZeroPadded) {
  EXPECT_EQ(LogTimestamp({2026, 1, 2, 3, 4, 5}), "2026-01-02 03:04:05");
  EXPECT_EQ(LogTimestamp({999, 12, 31, 23, 59, 59}), "0999-12-31 23:59:59");
}

TEST(ActivityLog, ConnectionEntryMasksThePasswordWhateverItIs) {
  EXPECT_EQ(ConnectionEntryText("anonymous", 21, "/pub/antivirus/datfiles/4.x"),
            "用户名：anonymous密码；*****端口:21目录:/pub/antivirus/datfiles/4.x");
}

TEST(ActivityLog, AppendsAfterTheLastLineAndRewritesTheFileInCodePage936) {
  vakdune::test::TempFolder folder;
  const std::string path = folder.file("断点续传日志.log");
  int tick = 0;
  ActivityLog log(path, [&] { return LocalDateTime{2026, 12, 15, 9, 8, tick++}; });

  log.AppendLog(ConnectionEntryText("用户", 2121, "/目录"));
  // "用户名：用户密码；*****端口:2121目录:/目录" in GBK, after the store's first, empty line.
  const std::string first = "\r\n2026-12-15 09:08:00 -> "
                            "\xd3\xc3\xbb\xa7\xc3\xfb\xa3\xba"        // 用户名：
                            "\xd3\xc3\xbb\xa7"                        // 用户
                            "\xc3\xdc\xc2\xeb\xa3\xbb*****"           // 密码；*****
                            "\xb6\xcb\xbf\xda:2121"                   // 端口:2121
                            "\xc4\xbf\xc2\xbc:/\xc4\xbf\xc2\xbc\r\n"; // 目录:/目录
  EXPECT_EQ(vakdune::test::readFile(path), first);

  log.AppendLog("second");
  EXPECT_EQ(vakdune::test::readFile(path), first + "2026-12-15 09:08:01 -> second\r\n");
  EXPECT_EQ(log.lines().size(), 3U);
}

TEST(ActivityLog, ReplacesAnOlderLongerFile) {
  vakdune::test::TempFolder folder;
  const std::string path = folder.file("log");
  std::ofstream(path, std::ios::binary) << std::string(10000, 'x');
  ActivityLog log(path, [] { return LocalDateTime{2026, 1, 1, 0, 0, 0}; });
  log.AppendLog("a");
  EXPECT_EQ(vakdune::test::readFile(path), "\r\n2026-01-01 00:00:00 -> a\r\n");
}

TEST(ActivityLog, UnwritableFileRaises) {
  vakdune::test::TempFolder folder;
  ActivityLog log(folder.file("missing-folder/log"));
  EXPECT_THROW(log.AppendLog("a"), vakdune::Exception);
}

} // namespace
