#include "app/window/Application.h"

#include "app/window/Version.h"
#include "app/window/WindowTexts.h"

#include <exception>

namespace vakdune::app {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromUtf8(kApplicationTitle.data(),
                                       static_cast<qsizetype>(kApplicationTitle.size())));
  setApplicationVersion(QStringLiteral(VAKDUNE_VERSION_TEXT));
}

QString Application::versionLine() {
  return QString::fromUtf8(kApplicationTitle.data(),
                           static_cast<qsizetype>(kApplicationTitle.size())) +
         QStringLiteral(" " VAKDUNE_VERSION_TEXT);
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    showUnhandledError(error.what());
  } catch (...) {
    showUnhandledError(kUnknownErrorText);
  }
  return false;
}

// A box that fails itself must not take the program down with it.
void Application::showUnhandledError(std::string_view text) noexcept {
  if (errorDialogs_ == nullptr) {
    return;
  }
  try {
    errorDialogs_->showDefaultError(text);
  } catch (...) { // NOLINT(bugprone-empty-catch): nothing is left to show it with
  }
}

} // namespace vakdune::app
