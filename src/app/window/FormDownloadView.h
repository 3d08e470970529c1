/*
 * Declares the adapter that lets the download logic drive the main window's controls through the
 * DownloadView interface.
 */
#pragma once

#include "app/download/DownloadView.h"

namespace vakdune::app {

class TForm1;

// Shows a download in the main window's controls.
class FormDownloadView final : public DownloadView {
public:
  explicit FormDownloadView(TForm1& form) : form_(form) {}

  void appendStatusLine(const std::string& text) override;
  void setProgressMaximum(int64_t maximum) override;
  void setProgressBusy(bool busy) override;
  void setProgressPosition(int64_t position) override;
  void setProgressLabel(const std::string& text) override;
  void setStatusPanel(const std::string& text) override;
  void processPendingEvents() override;
  void setDownloadEnabled(bool enabled) override;

private:
  // Not owned: the window owns this view through downloadView_ and must outlive it.
  TForm1& form_;
};

} // namespace vakdune::app
