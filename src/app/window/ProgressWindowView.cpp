/*
 * Passes extraction progress to the progress window that the main window holds, looking it up on
 * every call. A window attached after construction is picked up; while none is attached, each call
 * does nothing and nothing reads as cancelled.
 */
#include "app/window/ProgressWindowView.h"

#include "app/window/Form1.h"
#include "progress/TfrmProgress.h"

namespace vakdune::app {

progress::TfrmProgress* ProgressWindowView::window() {
  return form_.progressWindow();
}

void ProgressWindowView::showWindow(const std::string& caption) {
  if (auto* frm = window()) {
    frm->setCaption(QString::fromStdString(caption));
    frm->showProgress();
  }
}

void ProgressWindowView::hideWindow() {
  if (auto* frm = window()) {
    frm->hideProgress();
  }
}

void ProgressWindowView::setOverallProgress(int percent) {
  if (auto* frm = window()) {
    frm->setOverallProgress(percent);
  }
}

void ProgressWindowView::setFileProgress(int percent) {
  if (auto* frm = window()) {
    frm->setFileProgress(percent);
  }
}

void ProgressWindowView::setFileLabel(const std::string& text) {
  if (auto* frm = window()) {
    frm->setFileText(QString::fromStdString(text));
  }
}

// Reads the pointer directly, as window() is not const.
bool ProgressWindowView::progressCancelled() const {
  const progress::TfrmProgress* frm = form_.progressWindow();
  return frm != nullptr && frm->ProgressCancelled;
}

// Resets the window's flag so a cancel once seen is not read again by progressCancelled.
void ProgressWindowView::clearProgressCancelled() {
  if (auto* frm = window()) {
    frm->ProgressCancelled = false;
  }
}

void ProgressWindowView::processPendingEvents() {
  TForm1::processPendingEvents();
}

} // namespace vakdune::app
