#include "app/window/Application.h"
#include "app/window/StartUp.h"
#include "app/window/WindowTexts.h"
#include "platform/WorkFolder.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/SettingsStore.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr const char* kUsage =
    "usage: vakdune [--work-folder DIR]\n"
    "       vakdune --help | --version\n"
    "Opens the update window: it reads the update descriptor, shows the versions in its\n"
    "caption and downloads and installs the definition files on \"下载(&D)\".\n"
    "  --work-folder DIR  work in DIR (the downloads and the activity log go there)\n"
    "  --help             print this text and exit\n"
    "  --version          print the version and exit\n";

// Answered before the window system or the working folder is touched, so they work
// without a display and leave nothing behind.
bool asksFor(const char* option, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], option) == 0) {
      return true;
    }
  }
  return false;
}

// "--work-folder DIR" names the working folder for this run, over the WorkFolder setting;
// the desktop entry starts the program with it.
std::optional<std::string> workFolderArgument(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--work-folder") == 0) {
      return std::string(argv[i + 1]);
    }
  }
  return std::nullopt;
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
  if (asksFor("--help", argc, argv)) {
    attachToStartingConsole();
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (asksFor("--version", argc, argv)) {
    attachToStartingConsole();
    std::puts(app::Application::versionLine().toUtf8().constData());
    return 0;
  }

  app::Application application(argc, argv);
  QtDialogs dialogs{std::string(app::kApplicationTitle)};
  application.setErrorDialogs(&dialogs);

  Settings settings = loadSettings();
  settings.workFolder = workFolderArgument(argc, argv).value_or(settings.workFolder);
  try {
    enterWorkFolder(settings.workFolder);
  } catch (const std::exception& error) {
    dialogs.showMessage(error.what());
    application.setErrorDialogs(nullptr);
    return 1;
  }

  int result = 0;
  {
    const app::ProgramWindows windows = app::startWindows(dialogs, [&dialogs, &settings] {
      return std::make_unique<app::TForm1>(dialogs, settings);
    });
    result = QApplication::exec();
  }
  application.setErrorDialogs(nullptr);
  return result;
}
