#include "app/window/Application.h"

#include "app/window/EscapedError.h"
#include "app/window/Version.h"
#include "app/window/WindowTexts.h"
#include "platform/qt/QtChild.h"

namespace vakdune::app {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(toQt(kApplicationTitle));
  setApplicationVersion(QStringLiteral(VAKDUNE_VERSION_TEXT));
}

QString Application::versionLine() {
  return toQt(kApplicationTitle) + QStringLiteral(" " VAKDUNE_VERSION_TEXT);
}

// The last resort for errors that escape an event handler of our own; handlers of buttons
// and components catch theirs earlier (runGuarded), before the toolkit's code is unwound.
bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    if (errorDialogs_ != nullptr) {
      showEscapedError(*errorDialogs_);
    }
  }
  return false;
}

} // namespace vakdune::app
