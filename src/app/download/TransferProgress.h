#pragma once

#include "app/download/DownloadView.h"
#include "app/download/TransferState.h"

#include <functional>
#include <optional>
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
  // Shows the last count when the throttle held it back and sets the bar back to 0; after
  // an abort the rate and time left are cleared, since nothing is moving any more.
  void WorkEnd();
  void RequestAbort() { state_.AbortRequested = true; }

  // The download's side, which knows what the components' counts do not:
  // A request is going out now. Its transfer's rate is counted from here, so that the
  // first figure includes the wait for the first bytes, not only their arrival from a
  // buffer, and an earlier transfer's rate is not shown for this one.
  void BeginRequest();
  // The transfer continues a part of this many bytes: the bar, the percentage and the
  // sizes count them; the rate does not, as they did not cross the network now.
  void ContinueFrom(int64_t bytesOnDisk);
  // The transfer was complete with this many bytes on disk: its last figures stay shown
  // until the installation's texts take over.
  void Finished(int64_t bytesOnDisk);

private:
  void updateRate(int64_t workCount, SteadyClock::time_point now);
  // Brings the bar, the label and the status panel up to the file's position.
  void show(int64_t position, SteadyClock::time_point now);

  DownloadView& view_;
  TransferState& state_;
  std::function<void()> abortTransfer_;
  Clock clock_;
  std::optional<SteadyClock::time_point> requestTime_;
  int64_t onDisk_ = 0;
  int64_t total_ = 0;
  int64_t lastCount_ = 0;
  bool shownLastCount_ = true;
  bool refreshedThisTransfer_ = false;
  SteadyClock::time_point lastRefresh_{};
};

} // namespace vakdune::app
