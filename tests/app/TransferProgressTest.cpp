#include "app/download/TransferProgress.h"

#include "RecordingView.h"

#include <gtest/gtest.h>

using namespace vakdune::app;
using namespace std::chrono_literals;

namespace {

struct Fixture {
  RecordingView view;
  TransferState state;
  int aborts = 0;
  SteadyClock::time_point now = SteadyClock::time_point() + 1000s;
  TransferProgress progress{view, state, [this] { ++aborts; }, [this] { return now; }};
};

TEST(TransferProgress, WorkedExample) {
  Fixture f;
  f.progress.WorkBegin(10485760);
  EXPECT_EQ(f.view.progressMaximum, 10485760);
  f.now += 10s;
  f.progress.Work(3276800);
  EXPECT_DOUBLE_EQ(f.state.TransferRate, 320.0);
  EXPECT_EQ(f.view.statusPanel, "下载速度为：320.00 KB/s; 剩余时间：  0: 0:22");
  EXPECT_EQ(f.view.label, "下载进度:3200K字节,总共:10240K字节,约31%");
  EXPECT_EQ(f.view.progressPosition, 3276800);
  EXPECT_EQ(f.view.eventRounds, 1);
}

TEST(TransferProgress, RateKeepsItsValueWhenNoTimeHasPassed) {
  Fixture f;
  f.progress.WorkBegin(1000);
  f.progress.Work(500);
  EXPECT_EQ(f.view.statusPanel, "下载速度为：0.00 KB/s; ");

  f.state.TransferRate = 12.5; // left by an earlier transfer
  f.progress.WorkBegin(int64_t{100} * 1024);
  f.progress.Work(1024);
  EXPECT_EQ(f.view.statusPanel, "下载速度为：12.50 KB/s; 剩余时间：  0: 0: 7");
}

TEST(TransferProgress, WithoutTotalTheBarIsBusyAndTheLabelShowsTheCountOnly) {
  for (const int64_t remoteSize : {int64_t{0}, int64_t{-1}}) {
    Fixture f;
    f.state.RemoteSize = remoteSize;
    f.progress.WorkBegin(0);
    EXPECT_TRUE(f.view.progressBusy);
    f.now += 1s;
    f.progress.Work(65536);
    EXPECT_EQ(f.view.label, "下载进度:64K字节");
    EXPECT_EQ(f.view.statusPanel, "下载速度为：64.00 KB/s; ");
    f.progress.WorkEnd();
    EXPECT_FALSE(f.view.progressBusy);
  }
}

TEST(TransferProgress, FtpTakesTheTotalFromTheRemoteSize) {
  Fixture f;
  f.state.RemoteSize = 40000000;
  f.progress.WorkBegin(0);
  f.now += 1s;
  f.progress.Work(30000000);
  EXPECT_EQ(f.view.progressMaximum, 40000000);
  EXPECT_EQ(f.view.label, "下载进度:29296K字节,总共:39062K字节,约75%");
}

TEST(TransferProgress, MoreThanAnnouncedShowsAFullBarAndNoTimeLeft) {
  Fixture f;
  f.progress.WorkBegin(1000);
  f.now += 1s;
  f.progress.Work(2048);
  EXPECT_EQ(f.view.progressPosition, 1000);
  EXPECT_EQ(f.view.label, "下载进度:0K字节,总共:0K字节,约100%");
  EXPECT_EQ(f.view.statusPanel, "下载速度为：2.00 KB/s; 剩余时间：  0: 0: 0");
}

TEST(TransferProgress, AbortActsAtTheNextBlockAndWorkBeginClearsIt) {
  Fixture f;
  f.progress.RequestAbort(); // pressed while idle: forgotten when the transfer begins
  f.progress.WorkBegin(1 << 20);
  f.view.onEvents = [&] { f.progress.RequestAbort(); };
  f.progress.Work(32768); // the click waiting in the queue is dispatched here
  EXPECT_EQ(f.aborts, 0);
  f.view.onEvents = nullptr;
  f.now += 1s;
  f.progress.Work(65536);
  EXPECT_EQ(f.aborts, 1);
  EXPECT_EQ(f.view.progressPosition, 65536); // the block in hand is still shown
  f.progress.WorkBegin(1 << 20);
  EXPECT_FALSE(f.state.AbortRequested);
}

TEST(TransferProgress, RefreshesAtMostEveryIntervalButShowsTheLastCountAtTheEnd) {
  Fixture f;
  f.progress.WorkBegin(1 << 30);
  for (int block = 1; block <= 1000; ++block) {
    f.now += 1ms; // a block a millisecond: 32 MB/s
    f.progress.Work(int64_t{block} * 32768);
  }
  EXPECT_EQ(f.view.eventRounds, 20); // blocks 1, 51, 101, …, 951
  f.progress.Work(int64_t{1001} * 32768);
  EXPECT_NE(f.view.progressPosition, int64_t{1001} * 32768);
  f.progress.WorkEnd();
  // The texts show the last count; the bar itself is set back to 0 by the end.
  EXPECT_EQ(f.view.label, "下载进度:32032K字节,总共:1048576K字节,约3%");
  EXPECT_EQ(f.view.progressPosition, 0);
}

TEST(TransferProgress, AClickAfterTheLastBlockWaitsUntilTheTransferHasEnded) {
  Fixture f;
  f.progress.WorkBegin(98304);
  f.progress.Work(32768); // shown, and the window's events handled
  f.progress.Work(65536); // the next blocks come within the interval: not shown yet
  f.progress.Work(98304);
  f.view.onEvents = [&] { f.progress.RequestAbort(); }; // a click waiting in the queue
  f.progress.WorkEnd();
  EXPECT_FALSE(f.state.AbortRequested);
  EXPECT_EQ(f.aborts, 0);
  EXPECT_EQ(f.view.eventRounds, 1);
  EXPECT_EQ(f.view.label, "下载进度:96K字节,总共:96K字节,约100%");
  EXPECT_EQ(f.view.progressPosition, 0);
}

TEST(TransferProgress, StatusLinesGoToTheList) {
  Fixture f;
  f.progress.Status("Connecting to 127.0.0.1.");
  f.progress.Status("Connected.");
  EXPECT_EQ(f.view.statusLines,
            (std::vector<std::string>{"Connecting to 127.0.0.1.", "Connected."}));
}

// What a resumed, a fast and an aborted transfer show: counted from the part on disk, a
// first rate measured from the request, and no rate left standing after an abort.
TEST(TransferProgress, AResumeCountsThePartOnDiskButNotInTheRate) {
  struct Case {
    const char* name;
    int64_t remoteSize;   // FTP: the server's size of the whole file
    int64_t workCountMax; // HTTP: what the range answer carries
    int64_t continueFrom;
  };
  for (const Case& c : {Case{"ftp", 3000000, 0, 1000000},
                        // the range starts one byte early, at the last byte on disk
                        Case{"http", 0, 2000001, 999999}}) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.state.RemoteSize = c.remoteSize;
    f.progress.BeginRequest();
    f.progress.ContinueFrom(c.continueFrom);
    f.progress.WorkBegin(c.workCountMax);
    f.now += 1s;
    f.progress.Work(32768);
    EXPECT_EQ(f.view.progressMaximum, 3000000);
    EXPECT_EQ(f.view.label, "下载进度:" + std::to_string((c.continueFrom + 32768) / 1024) +
                                "K字节,总共:2929K字节,约34%");
    EXPECT_DOUBLE_EQ(f.state.TransferRate, 32.0);
    f.now += 1s;
    f.progress.Work(3000000 - c.continueFrom);
    f.progress.WorkEnd();
    f.progress.Finished(3000000);
    EXPECT_EQ(f.view.progressPosition, 3000000);
    EXPECT_EQ(f.view.label, "下载进度:2929K字节,总共:2929K字节,约100%");
  }
}

TEST(TransferProgress, TheFirstRateIsMeasuredFromTheRequest) {
  Fixture f;
  f.state.TransferRate = 50000.0; // left by the descriptor's transfer
  f.progress.BeginRequest();
  EXPECT_EQ(f.state.TransferRate, 0.0);
  f.now += 400ms; // the server takes its time before the first bytes
  f.progress.WorkBegin(int64_t{1} << 20);
  f.now += 100ms; // then a block comes at once from the socket's buffer
  f.progress.Work(32768);
  EXPECT_DOUBLE_EQ(f.state.TransferRate, 64.0);
  EXPECT_EQ(f.view.statusPanel, "下载速度为：64.00 KB/s; 剩余时间：  0: 0:15");
}

TEST(TransferProgress, AfterAnAbortNoRateOrTimeLeftIsShown) {
  Fixture f;
  f.progress.BeginRequest();
  f.progress.WorkBegin(int64_t{1} << 20);
  f.now += 1s;
  f.progress.Work(32768);
  ASSERT_FALSE(f.view.statusPanel.empty());
  f.progress.RequestAbort();
  f.now += 1s;
  f.progress.Work(65536);
  f.progress.WorkEnd();
  EXPECT_EQ(f.view.statusPanel, "");
  EXPECT_EQ(f.view.label, "下载进度:64K字节,总共:1024K字节,约6%");
}

// A fast small file refreshes at its first block only; the last figures come at the end
// and must pair the full bar with "100%", not with the first block's label.
TEST(TransferProgress, TheLabelIsSetBeforeThePanelThatDrawsBesideIt) {
  Fixture f;
  f.progress.WorkBegin(98304);
  f.now += 1ms;
  f.progress.Work(32768);
  f.now += 1ms;
  f.progress.Work(98304);
  f.progress.WorkEnd();
  EXPECT_EQ(f.view.labelBesidePanel, "下载进度:96K字节,总共:96K字节,约100%");
  f.progress.Finished(98304);
  EXPECT_EQ(f.view.progressPosition, 98304); // the finished file keeps a full bar
  EXPECT_EQ(f.view.labelBesidePanel, "下载进度:96K字节,总共:96K字节,约100%");
}

} // namespace
