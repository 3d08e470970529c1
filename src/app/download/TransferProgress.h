#pragma once

#include "app/download/DownloadView.h"
#include "app/download/TransferState.h"

#include <functional>
#include <string>

namespace vakdune::app {

// The work of the status, work-begin and work handlers that both transfer components
// report to: progress, rate, time left, and the abort request acted on at each block.
//
// A block arrives every few microseconds on a fast link, so the texts are rebuilt and
// the window's pending events processed at most every kRefreshInterval (and at the
// first block of each transfer, so that a click waiting since the set-up takes effect
// at the second block). The abort request is tested at every block. The end of a
// transfer processes no events: a click that arrives after the last block is dispatched
// only once the transfer has ended, and so cannot turn a complete transfer into an
// aborted one.
class TransferProgress {
public:
  static constexpr auto kRefreshInterval = std::chrono::milliseconds(50);
  using Clock = std::function<SteadyClock::time_point()>;

  TransferProgress(DownloadView& view, TransferState& state, std::function<void()> abortTransfer,
                   Clock clock = SteadyClock::now);

  void Status(const std::string& text);
  void WorkBegin(int64_t workCountMax);
  void Work(int64_t workCount);
  // Shows the last count when the throttle held it back and sets the bar back to 0.
  void WorkEnd();
  void RequestAbort() { state_.AbortRequested = true; }

private:
  void updateRate(int64_t workCount, SteadyClock::time_point now);
  // Brings the bar, the status panel and the label up to the count.
  void show(int64_t workCount, SteadyClock::time_point now);

  DownloadView& view_;
  TransferState& state_;
  std::function<void()> abortTransfer_;
  Clock clock_;
  int64_t total_ = 0;
  int64_t lastCount_ = 0;
  bool shownLastCount_ = true;
  bool refreshedThisTransfer_ = false;
  SteadyClock::time_point lastRefresh_{};
};

} // namespace vakdune::app
