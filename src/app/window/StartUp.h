#pragma once

#include "app/window/Form1.h"
#include "progress/TfrmProgress.h"

#include <functional>
#include <memory>

namespace vakdune::app {

// The two windows of a run. The main window may be missing when creating it failed; the
// progress window then stands in as the main window.
struct ProgramWindows {
  std::unique_ptr<TForm1> form1;
  std::unique_ptr<progress::TfrmProgress> frmProgress;

  // Main window first: its handlers may still reach the progress window while it goes.
  ~ProgramWindows();
  ProgramWindows() = default;
  ProgramWindows(ProgramWindows&&) = default;
  ProgramWindows& operator=(ProgramWindows&&) = delete;
  ProgramWindows(const ProgramWindows&) = delete;
  ProgramWindows& operator=(const ProgramWindows&) = delete;

  // A const run gives a const window.
  [[nodiscard]] QWidget& mainWindow() { // NOLINT(readability-make-member-function-const)
    return form1 ? static_cast<QWidget&>(*form1) : *frmProgress;
  }
  [[nodiscard]] const QWidget& mainWindow() const {
    return form1 ? static_cast<const QWidget&>(*form1) : *frmProgress;
  }
};

using MainWindowFactory = std::function<std::unique_ptr<TForm1>()>;

// Creates the main window, reports a failure in a plain box, creates the hidden progress
// window and shows whichever is the main window. The main window's creation handler (the
// descriptor fetch) does not run inside: it is queued, and runs from the event loop once
// the window is shown, so that the window is there while the server answers.
[[nodiscard]] ProgramWindows startWindows(Dialogs& dialogs, const MainWindowFactory& createForm1);

} // namespace vakdune::app
