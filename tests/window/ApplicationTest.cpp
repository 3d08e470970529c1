/*
 * Checks how the program reports failures and starts its windows, with ScriptedDialogs recording
 * every box instead of showing it. Errors thrown inside runGuarded or inside an event handler must
 * produce one error box while the program keeps serving events. The application's error dialogs
 * are shared state: a test points them at its own ScriptedDialogs and clears them again. Start-up
 * builds the main window through a factory, and if that factory throws, the progress window
 * becomes the main window.
 */
#include "app/window/Application.h"

#include "app/window/EscapedError.h"
#include "app/window/StartUp.h"
#include "platform/Exception.h"
#include "support/TempFolder.h"
#include "support/WorkingFolder.h"
#include "testing/ScriptedDialogs.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace vakdune;

namespace {

TEST(EscapedError, AHandlersErrorShowsTheDefaultErrorBoxAndTheProgramGoesOn) {
  struct Case {
    const char* what;
    std::function<void()> raise;
    // shown is the exact box text: a full stop is added unless the message already ends in one,
    // and a thrown value that is no exception becomes "Unknown error.".
    const char* shown;
  } cases[] = {
      {"program error", [] { throw Exception("Socket Error # 10061\r\nConnection refused"); },
       "Socket Error # 10061\r\nConnection refused."},
      {"text ending in a full stop", [] { throw Exception("Transfer aborted."); },
       "Transfer aborted."},
      {"standard error", [] { throw std::runtime_error("bad"); }, "bad."},
      {"anything else", [] { throw 42; }, "Unknown error."},
  };
  for (const auto& c : cases) {
    // A fresh recorder for each case, so the count checked below covers that case's box only.
    ScriptedDialogs dialogs;
    app::runGuarded(dialogs, c.raise);
    ASSERT_EQ(dialogs.shown().size(), 1U) << c.what;
    const MessageRequest& box = dialogs.shown()[0].message;
    EXPECT_EQ(box.icon, DialogIcon::Error) << c.what;
    EXPECT_EQ(box.caption, "Vakdune") << c.what;
    EXPECT_EQ(box.text, c.shown) << c.what;
    EXPECT_EQ(box.buttons, std::vector<DialogButton>{DialogButton::Ok}) << c.what;
  }
}

TEST(EscapedError, AHandlerThatSucceedsShowsNothing) {
  ScriptedDialogs dialogs;
  bool ran = false;
  app::runGuarded(dialogs, [&ran] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(dialogs.shown().empty());
}

// An object whose own event handler fails, as a window's might.
class FailingReceiver : public QObject {
protected:
  void customEvent(QEvent* /*event*/) override { throw Exception("Stream read error"); }
};

TEST(EscapedError, AnErrorEscapingAnEventHandlerReachesTheApplicationsDefaultErrorBox) {
  // The result of the cast is dereferenced, so this test needs qApp to be an app::Application.
  auto& application = *qobject_cast<app::Application*>(qApp);
  ScriptedDialogs dialogs;
  application.setErrorDialogs(&dialogs);
  FailingReceiver receiver;
  bool nextEventServed = false;
  // The event queue owns the event and deletes it.
  QCoreApplication::postEvent(&receiver,
                              new QEvent(QEvent::User)); // NOLINT(cppcoreguidelines-owning-memory)
  // This zero-delay timer runs only if the event loop keeps serving events after the throwing
  // handler, which nextEventServed confirms at the end.
  QTimer::singleShot(0, &receiver, [&nextEventServed] { nextEventServed = true; });
  // Capped at 50 rounds, so an event loop that stops serving events fails the test instead of
  // hanging it.
  for (int round = 0; round < 50 && !nextEventServed; ++round) {
    QCoreApplication::processEvents();
  }
  // Cleared before any ASSERT can return early, so the application never keeps a pointer to the
  // local dialogs after they are destroyed.
  application.setErrorDialogs(nullptr);
  ASSERT_EQ(dialogs.shown().size(), 1U);
  EXPECT_EQ(dialogs.shown()[0].message.text, "Stream read error.");
  EXPECT_EQ(dialogs.shown()[0].message.caption, "Vakdune");
  EXPECT_TRUE(nextEventServed);
}

TEST(Application, CarriesTheProgramsTitleAndVersion) {
  EXPECT_EQ(QCoreApplication::applicationName(), "Vakdune");
  EXPECT_EQ(QCoreApplication::applicationVersion(), "1.2.0.0");
  EXPECT_EQ(app::Application::versionLine(), "Vakdune 1.2.0.0");
}

TEST(StartUp, MainWindowIsShownAndTheProgressWindowWaitsHidden) {
  // The descriptor fetch writes the activity log into the working folder.
  const test::TempFolder work("startup");
  const test::WorkingFolder inWork(work.path());
  ScriptedDialogs dialogs;
  const app::ProgramWindows windows = app::startWindows(
      dialogs, [&dialogs] { return std::make_unique<app::TForm1>(dialogs, Settings{}); });
  ASSERT_TRUE(windows.form1);
  ASSERT_TRUE(windows.frmProgress);
  EXPECT_EQ(&windows.mainWindow(), windows.form1.get());
  EXPECT_TRUE(windows.form1->isVisible());
  EXPECT_FALSE(windows.frmProgress->isVisible());
  // The main window is handed the progress window that startWindows built alongside it.
  EXPECT_EQ(windows.form1->progressWindow(), windows.frmProgress.get());
  EXPECT_FALSE(windows.frmProgress->testAttribute(Qt::WA_QuitOnClose))
      << "closing the progress window must not end the program";
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST(StartUp, FailedMainWindowIsReportedInAPlainBoxAndTheProgressWindowTakesItsPlace) {
  ScriptedDialogs dialogs;
  const app::ProgramWindows windows = app::startWindows(
      dialogs, []() -> std::unique_ptr<app::TForm1> { throw Exception("Cannot open file"); });
  EXPECT_FALSE(windows.form1);
  ASSERT_TRUE(windows.frmProgress);
  EXPECT_EQ(&windows.mainWindow(), windows.frmProgress.get());
  EXPECT_TRUE(windows.frmProgress->isVisible());
  // As the only window left, the progress window keeps WA_QuitOnClose, so closing it ends the
  // program.
  EXPECT_TRUE(windows.frmProgress->testAttribute(Qt::WA_QuitOnClose));
  ASSERT_EQ(dialogs.shown().size(), 1U);
  const MessageRequest& box = dialogs.shown()[0].message;
  EXPECT_EQ(box.icon, DialogIcon::None);
  EXPECT_EQ(box.caption, "Vakdune");
  EXPECT_EQ(box.text, "Cannot open file");
  EXPECT_EQ(box.buttons, std::vector<DialogButton>{DialogButton::Ok});
}

} // namespace
