#include "app/download/TransferProgress.h"

#include "app/download/TransferTexts.h"

#include <algorithm>

namespace vakdune::app {

TransferProgress::TransferProgress(DownloadView& view, TransferState& state,
                                   std::function<void()> abortTransfer, Clock clock)
    : view_(view), state_(state), abortTransfer_(std::move(abortTransfer)),
      clock_(std::move(clock)) {}

void TransferProgress::Status(const std::string& text) {
  view_.appendStatusLine(text);
}

void TransferProgress::WorkBegin(int64_t workCountMax) {
  state_.AbortRequested = false;
  state_.TransferStartTime = clock_();
  total_ = workCountMax > 0 ? workCountMax : state_.RemoteSize;
  lastCount_ = 0;
  shownLastCount_ = true;
  refreshedThisTransfer_ = false;
  view_.setProgressBusy(total_ <= 0);
  if (total_ > 0) {
    view_.setProgressMaximum(total_);
  }
}

void TransferProgress::Work(int64_t workCount) {
  if (state_.AbortRequested && abortTransfer_) {
    // The block in hand is still written and shown; the connections are closed so that
    // the component's read loop ends after it.
    abortTransfer_();
  }
  const SteadyClock::time_point now = clock_();
  updateRate(workCount, now);
  lastCount_ = workCount;
  shownLastCount_ = false;
  if (!refreshedThisTransfer_ || now - lastRefresh_ >= kRefreshInterval) {
    show(workCount, now);
    // During a transfer the window handles the user's clicks only here.
    view_.processPendingEvents();
  }
}

void TransferProgress::WorkEnd() {
  if (total_ <= 0) {
    view_.setProgressBusy(false);
  }
  // The last count, when the throttle held it back. No events are handled here: the abort
  // flag the download reads next is the one that stood when the last block was taken.
  if (!shownLastCount_) {
    show(lastCount_, clock_());
  }
  // The label and the status panel keep their last texts; the bar starts again at 0.
  view_.setProgressPosition(0);
}

void TransferProgress::updateRate(int64_t workCount, SteadyClock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - state_.TransferStartTime).count();
  // Within the first millisecond the rate keeps its last value.
  if (elapsed >= 0.001) {
    state_.TransferRate = static_cast<double>(workCount) / 1024.0 / elapsed;
  }
}

void TransferProgress::show(int64_t workCount, SteadyClock::time_point now) {
  refreshedThisTransfer_ = true;
  shownLastCount_ = true;
  lastRefresh_ = now;
  const int64_t position = total_ > 0 ? std::clamp<int64_t>(workCount, 0, total_) : workCount;
  view_.setProgressPosition(position);
  view_.setStatusPanel(StatusPanelText(state_.TransferRate, total_, workCount));
  view_.setProgressLabel(ProgressLabelText(position, total_));
}

} // namespace vakdune::app
