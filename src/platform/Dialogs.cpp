/*
 * Builds the standard message boxes on the abstract ask call, and the variants differ only in the
 * icon, caption, buttons and the default and escape answers they fill in. defaultErrorText
 * prepares the text of the default error box, and buttonCaption gives each button its caption.
 */
#include "platform/Dialogs.h"

#include "platform/CodePage.h"

namespace vakdune {

// Only OK is offered, so the answer is OK however the box closes, and it is discarded.
void Dialogs::showMessage(std::string_view text) {
  ask({DialogIcon::None,
       applicationTitle_,
       std::string(text),
       {DialogButton::Ok},
       DialogButton::Ok,
       DialogButton::Ok});
}

DialogButton Dialogs::confirm(std::string_view text, std::vector<DialogButton> buttons,
                              DialogButton defaultButton, DialogButton escapeButton) {
  return ask({DialogIcon::Question, std::string(kConfirmCaption), std::string(text),
              std::move(buttons), defaultButton, escapeButton});
}

void Dialogs::showError(std::string_view text) {
  ask({DialogIcon::Error,
       std::string(kErrorCaption),
       std::string(text),
       {DialogButton::Ok},
       DialogButton::Ok,
       DialogButton::Ok});
}

void Dialogs::showDefaultError(std::string_view text) {
  ask({DialogIcon::Error,
       applicationTitle_,
       defaultErrorText(text),
       {DialogButton::Ok},
       DialogButton::Ok,
       DialogButton::Ok});
}

std::string Dialogs::defaultErrorText(std::string_view text) {
  const std::u16string wide = codepage::utf8ToUtf16(text);
  // Compares the last UTF-16 unit, not the last byte. A text ending in "é" (U+00E9) or a digit
  // gets a full stop; one ending in ".", "!" or ")" does not, since these sort at or before ".".
  if (!wide.empty() && wide.back() > u'.') {
    return std::string(text) + ".";
  }
  return std::string(text);
}

std::string_view Dialogs::buttonCaption(DialogButton button) {
  switch (button) {
  case DialogButton::Ok: return "OK";
  case DialogButton::Cancel: return "Cancel";
  case DialogButton::Yes: return "&Yes";
  case DialogButton::No: return "&No";
  case DialogButton::YesToAll: return "Yes to &All";
  case DialogButton::NoToAll: return "N&o to All";
  case DialogButton::Abort: return "&Abort";
  case DialogButton::Retry: return "&Retry";
  case DialogButton::Ignore: return "&Ignore";
  // None has no caption; it, and any value outside the enum, falls through to an empty string.
  case DialogButton::None: break;
  }
  return "";
}

} // namespace vakdune
