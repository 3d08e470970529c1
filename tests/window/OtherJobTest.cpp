#include "app/window/Form1.h"
#include "platform/JobLock.h"
#include "support/ChildWidget.h"
#include "support/TempFolder.h"
#include "testing/ScriptedDialogs.h"

#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>

using vakdune::JobLock;
using vakdune::app::TForm1;

namespace {

// While another process (here: another open of the lock file) runs an update job, the
// window refuses "下载(&D)" and says why; once it ends, the button and the panel return.
TEST(OtherJob, RefusesTheDownloadWhileAnotherJobRuns) {
  const vakdune::test::TempFolder folder("other-job");
  vakdune::ScriptedDialogs dialogs;
  vakdune::Settings settings;
  settings.engineFolder = folder.file("Engine");
  TForm1 form(dialogs, settings, nullptr, TForm1::StartUp::WidgetsOnly);
  auto& download = vakdune::test::childWidget<QPushButton>(form, "Button1");

  // The lock of the engine folder, which every job on it takes.
  JobLock other(folder.file("Engine/.vakdune/update.lock"));
  ASSERT_TRUE(other.acquire(JobLock::Wait::No));
  form.refreshOtherJob();
  EXPECT_FALSE(download.isEnabled());
  EXPECT_EQ(form.statusText(), "another update is running");

  // A click that still arrives starts nothing: no question, no box.
  form.Button1Click();
  EXPECT_TRUE(dialogs.shown().empty());

  other.release();
  form.refreshOtherJob();
  EXPECT_TRUE(download.isEnabled());
  EXPECT_EQ(form.statusText(), "");
}

} // namespace
