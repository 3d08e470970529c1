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
  state_.TransferStartTime = requestTime_.value_or(clock_());
  requestTime_.reset();
  // A component's total counts what this transfer brings; the server's size of the file
  // already counts the part on disk.
  total_ = workCountMax > 0 ? onDisk_ + workCountMax : state_.RemoteSize;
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
    show(onDisk_ + workCount, now);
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
    show(onDisk_ + lastCount_, clock_());
  }
  // The label keeps its last text; the bar starts again at 0.
  view_.setProgressPosition(0);
  if (state_.AbortRequested) {
    view_.setStatusPanel({});
  }
}

void TransferProgress::BeginRequest() {
  requestTime_ = clock_();
  onDisk_ = 0;
  state_.TransferRate = 0.0;
}

void TransferProgress::ContinueFrom(int64_t bytesOnDisk) {
  onDisk_ = std::max<int64_t>(bytesOnDisk, 0);
}

void TransferProgress::Finished(int64_t bytesOnDisk) {
  show(bytesOnDisk, clock_());
}

void TransferProgress::updateRate(int64_t workCount, SteadyClock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - state_.TransferStartTime).count();
  // Within the first millisecond the rate keeps its last value.
  if (elapsed >= 0.001) {
    state_.TransferRate = static_cast<double>(workCount) / 1024.0 / elapsed;
  }
}

void TransferProgress::show(int64_t position, SteadyClock::time_point now) {
  refreshedThisTransfer_ = true;
  shownLastCount_ = true;
  lastRefresh_ = now;
  const int64_t shown = total_ > 0 ? std::clamp<int64_t>(position, 0, total_) : position;
  view_.setProgressPosition(shown);
  // The label before the panel: a view that draws the two as one line (the terminal's)
  // draws it when the panel arrives, and must not pair this bar with the last label.
  view_.setProgressLabel(ProgressLabelText(shown, total_));
  view_.setStatusPanel(StatusPanelText(state_.TransferRate, total_, position));
}

} // namespace vakdune::app
