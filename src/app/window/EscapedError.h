#pragma once

#include "platform/Dialogs.h"

namespace vakdune::app {

// Shows the error being handled (call it inside a catch block) in the default error box:
// its text, or a fixed text for something that is not an error class.
void showEscapedError(Dialogs& dialogs) noexcept;

// Runs a window handler so that an error it lets escape is shown in the default error box
// and the program goes on. Errors are caught here, in our own code: unwinding through the
// toolkit's signal machinery would skip its clean-up.
template <typename Handler>
void runGuarded(Dialogs& dialogs, Handler&& handler) noexcept {
  try {
    handler();
  } catch (...) {
    showEscapedError(dialogs);
  }
}

} // namespace vakdune::app
