#pragma once

#include <cstdint>
#include <string>

namespace vakdune::app {

// What a download shows while it runs. The main window implements it with its widgets,
// the command-line tool with the terminal, tests with a recorder.
class DownloadView {
public:
  DownloadView() = default;
  DownloadView(const DownloadView&) = delete;
  DownloadView& operator=(const DownloadView&) = delete;
  virtual ~DownloadView() = default;

  // A status text of the transfer components, as a new last line of the status list.
  virtual void appendStatusLine(const std::string& text) = 0;
  // The bar's range 0..maximum.
  virtual void setProgressMaximum(int64_t maximum) = 0;
  // A moving bar while a transfer of unknown total runs.
  virtual void setProgressBusy(bool busy) = 0;
  virtual void setProgressPosition(int64_t position) = 0;
  virtual void setProgressLabel(const std::string& text) = 0;
  virtual void setStatusPanel(const std::string& text) = 0;
  // Lets the window handle what the user did meanwhile (Abort, Exit, repaints).
  virtual void processPendingEvents() = 0;
  // The same while a network wait of the download lasts, about every 50 ms of it, so that
  // Abort and Exit are heard while the server is silent or sends only now and then.
  virtual void processEventsDuringWait() { processPendingEvents(); }
  // "下载(&D)" is refused while a transfer and its installation run.
  virtual void setDownloadEnabled(bool enabled) = 0;
};

} // namespace vakdune::app
