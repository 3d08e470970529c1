#pragma once

#include "platform/Dialogs.h"

#include <QApplication>

namespace vakdune::app {

// The application object. An error that escapes an event or slot handler ends up here
// and is shown in the default error box; the program then goes on with the next event.
class Application final : public QApplication {
  Q_OBJECT

public:
  Application(int& argc, char** argv);

  // Where unhandled errors are shown; nothing is shown while none is set.
  void setErrorDialogs(Dialogs* dialogs) noexcept { errorDialogs_ = dialogs; }

  bool notify(QObject* receiver, QEvent* event) override;

  [[nodiscard]] static QString versionLine();

private:
  Dialogs* errorDialogs_ = nullptr;
};

} // namespace vakdune::app
