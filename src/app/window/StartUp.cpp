/*
 * Builds the run's windows: first the main window through the factory, with any exception shown as
 * a plain message, then the progress window, which is attached only to a created main window.
 * Whichever window stands as main is shown before the windows are returned.
 */
#include "app/window/StartUp.h"

#include "app/window/WindowTexts.h"

#include <exception>

namespace vakdune::app {

namespace {

std::unique_ptr<TForm1> tryCreateForm1(Dialogs& dialogs, const MainWindowFactory& createForm1) {
  try {
    return createForm1();
  } catch (const std::exception& error) {
    dialogs.showMessage(error.what());
  } catch (...) {
    dialogs.showMessage(kUnknownErrorText);
  }
  return nullptr;
}

} // namespace

// The order is explicit because members would otherwise go in reverse and free frmProgress while
// form1 still points at it.
ProgramWindows::~ProgramWindows() {
  form1.reset();
  frmProgress.reset();
}

ProgramWindows startWindows(Dialogs& dialogs, const MainWindowFactory& createForm1) {
  ProgramWindows windows;
  windows.form1 = tryCreateForm1(dialogs, createForm1);
  windows.frmProgress = std::make_unique<progress::TfrmProgress>();
  if (windows.form1) {
    windows.form1->attachProgressWindow(*windows.frmProgress);
    // Only the main window's close ends the run, whether or not an extraction shows.
    windows.frmProgress->setAttribute(Qt::WA_QuitOnClose, false);
  }
  windows.mainWindow().show();
  return windows;
}

} // namespace vakdune::app
