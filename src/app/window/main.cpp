#include "app/window/Application.h"
#include "app/window/StartUp.h"
#include "app/window/WindowTexts.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/SettingsStore.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Answered before the window system is touched, so it works without a display.
bool asksForVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      return true;
    }
  }
  return false;
}

// A Windows program without a console prints into the console it was started from.
void attachToStartingConsole() {
#ifdef _WIN32
  if (AttachConsole(ATTACH_PARENT_PROCESS) != 0) {
    std::freopen("CONOUT$", "w", stdout);
  }
#endif
}

} // namespace

int main(int argc, char** argv) {
  using namespace vakdune;
  if (asksForVersion(argc, argv)) {
    attachToStartingConsole();
    std::puts(app::Application::versionLine().toUtf8().constData());
    return 0;
  }

  app::Application application(argc, argv);
  QtDialogs dialogs{std::string(app::kApplicationTitle)};
  application.setErrorDialogs(&dialogs);

  int result = 0;
  {
    const app::ProgramWindows windows = app::startWindows(
        dialogs, [&dialogs] { return std::make_unique<app::TForm1>(dialogs, loadSettings()); });
    result = QApplication::exec();
  }
  application.setErrorDialogs(nullptr);
  return result;
}
