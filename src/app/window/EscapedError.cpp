#include "app/window/EscapedError.h"

#include "app/window/WindowTexts.h"

#include <exception>
#include <string>

namespace vakdune::app {

namespace {

std::string textOfCurrentError() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return std::string(kUnknownErrorText);
  }
}

} // namespace

// A box that fails itself must not take the program down with it.
void showEscapedError(Dialogs& dialogs) noexcept {
  try {
    dialogs.showDefaultError(textOfCurrentError());
  } catch (...) { // NOLINT(bugprone-empty-catch): nothing is left to show it with
  }
}

} // namespace vakdune::app
