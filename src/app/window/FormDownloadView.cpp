/*
 * Forwards each DownloadView call unchanged to the main window it was built for; the event pump
 * goes to TForm1's static wrapper and needs no window.
 */
#include "app/window/FormDownloadView.h"

#include "app/window/Form1.h"

namespace vakdune::app {

void FormDownloadView::appendStatusLine(const std::string& text) {
  form_.appendStatusLine(text);
}

// TForm1 clamps positions to the current maximum: with maximum 100, a position of 500 is stored as
// 100, so set the maximum first.
void FormDownloadView::setProgressMaximum(int64_t maximum) {
  form_.setProgressMaximum(maximum);
}

void FormDownloadView::setProgressBusy(bool busy) {
  form_.setProgressBusy(busy);
}

void FormDownloadView::setProgressPosition(int64_t position) {
  form_.setProgressPosition(position);
}

void FormDownloadView::setProgressLabel(const std::string& text) {
  form_.setProgressText(text);
}

void FormDownloadView::setStatusPanel(const std::string& text) {
  form_.setStatusText(text);
}

void FormDownloadView::processPendingEvents() {
  TForm1::processPendingEvents();
}

void FormDownloadView::setDownloadEnabled(bool enabled) {
  form_.setDownloadEnabled(enabled);
}

} // namespace vakdune::app
