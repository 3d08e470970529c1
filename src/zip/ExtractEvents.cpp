/*
 * Routes each extraction question or report to the archiver's matching event handler when one is
 * set, and otherwise to the dialogs in DialogsForDefaults, or to a fixed answer when there are
 * none. Answers can change the archiver's shared state: the password prompts rewrite Password, and
 * the "to all" overwrite choices rewrite Options.OverwriteMode, which later entries read.
 * Passwords are kept as code page 936 bytes, while the dialogs take UTF-8.
 */
#include "zip/ExtractEvents.h"

#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "zip/ZFConst.h"
#include "zip/ZFExcept.h"
#include "zip/ZipArchiver.h"

#include <array>

namespace vakdune::zip {

namespace {

// Texts the component shows as 8-bit code-page text: what the code page cannot hold
// shows as "?", as it would on the original system.
std::string asCodePageText(std::u16string_view text) {
  return codepage::cp936ToUtf8(codepage::utf16ToCp936(text));
}

std::string format(std::string_view pattern, std::initializer_list<MessageArg> args) {
  return formatZFMessage(pattern, std::span(args.begin(), args.size()));
}

// Only Retry and Ignore map to their own actions; every other button, Abort included, aborts.
TZFAction actionOf(DialogButton button) {
  switch (button) {
  case DialogButton::Retry: return fxaRetry;
  case DialogButton::Ignore: return fxaIgnore;
  default: return fxaAbort;
  }
}

} // namespace

void ExtractEvents::overallProgress(double progress, TZFProgressPhase phase, bool& cancel) {
  if (archiver_.OnOverallProgress) {
    archiver_.OnOverallProgress(archiver_, progress, poExtract, phase, cancel);
    return;
  }
  // With no handler the flag is cleared, so the caller's chunk loop goes on.
  cancel = false;
}

void ExtractEvents::fileProgress(const std::u16string& name, double progress,
                                 TZFProgressPhase phase, bool& cancel) {
  if (archiver_.OnFileProgress) {
    archiver_.OnFileProgress(archiver_, name, progress, poExtract, phase, cancel);
    return;
  }
  cancel = false;
}

bool ExtractEvents::confirmProcessFile(const std::u16string& name) {
  // Starts as true, so with no handler every file is processed.
  bool confirm = true;
  if (archiver_.OnConfirmProcessFile) {
    archiver_.OnConfirmProcessFile(archiver_, name, poExtract, confirm);
  }
  return confirm;
}

void ExtractEvents::extractFile(std::u16string& name, uint32_t& fileAttr,
                                const std::string& comment) {
  if (archiver_.OnExtractFile) {
    archiver_.OnExtractFile(archiver_, name, fileAttr, comment);
  }
}

bool ExtractEvents::confirmOverwrite(const std::u16string& name, const std::string& outputPath) {
  if (archiver_.OnConfirmOverwrite) {
    std::u16string dest = codepage::utf8ToUtf16(outputPath);
    // The handler must set this to true to overwrite; leaving it alone keeps the existing file.
    bool confirm = false;
    archiver_.OnConfirmOverwrite(archiver_, name, dest, confirm);
    return confirm;
  }
  Dialogs* dialogs = archiver_.DialogsForDefaults;
  if (dialogs == nullptr) {
    // With neither a handler nor dialogs, existing files are kept.
    return false;
  }
  const std::string text = format(kPromptOverwrite, {outputPath, codepage::utf16ToUtf8(name)});
  switch (dialogs->confirm(
      text, {DialogButton::Yes, DialogButton::No, DialogButton::NoToAll, DialogButton::YesToAll},
      DialogButton::Yes, DialogButton::No)) {
  case DialogButton::Yes: return true;
  // These rewrite the overwrite mode, so replaceExisting answers later entries as omNever or
  // omAlways without asking again.
  case DialogButton::NoToAll: archiver_.Options.OverwriteMode = omNever; return false;
  case DialogButton::YesToAll: archiver_.Options.OverwriteMode = omAlways; return true;
  default: return false;
  }
}

bool ExtractEvents::password(const std::u16string& name) {
  if (archiver_.OnPassword) {
    // The handler starts from the current password and edits it. A skipped file leaves Password
    // untouched; otherwise returning true makes findFittingPassword test the new value.
    std::string newPassword = archiver_.Password;
    bool skipFile = false;
    archiver_.OnPassword(archiver_, name, newPassword, skipFile);
    if (skipFile) {
      return false;
    }
    archiver_.Password = std::move(newPassword);
    return true;
  }
  Dialogs* dialogs = archiver_.DialogsForDefaults;
  if (dialogs == nullptr) {
    return false;
  }
  // The typed password is masked: it is a secret and must not show on the screen.
  InputRequest request;
  request.caption = format(kPromptPasswordCaption, {asCodePageText(name)});
  request.prompt = std::string(kPromptPassword);
  // Password holds code page 936 bytes, so it is converted to UTF-8 for the dialog and converted
  // back when the dialog returns.
  request.initialText = codepage::cp936ToUtf8(archiver_.Password);
  request.masked = true;
  const std::optional<std::string> typed = dialogs->input(request);
  // A dismissed dialog declines the password, and the entry is skipped.
  if (!typed) {
    return false;
  }
  archiver_.Password = codepage::utf8ToCp936(*typed);
  return true;
}

TZFAction ExtractEvents::processFileFailure(const std::u16string& name, const EZFException& error) {
  if (archiver_.OnProcessFileFailure) {
    // If the handler leaves this untouched, the failure is ignored.
    TZFAction action = fxaIgnore;
    archiver_.OnProcessFileFailure(archiver_, name, poExtract, error.NativeError, error.ErrorCode,
                                   codepage::utf8ToUtf16(error.message()), action);
    return action;
  }
  // A declined volume of a multi-part archive ends the operation without asking.
  if (error.NativeError == kErrOpenAborted) {
    return fxaAbort;
  }
  Dialogs* dialogs = archiver_.DialogsForDefaults;
  if (dialogs == nullptr) {
    return fxaAbort;
  }
  const std::string message = asCodePageText(codepage::utf8ToUtf16(error.message()));
  // A name that is too long cannot succeed on retry, so this dialog offers only Abort and Ignore.
  if (error.NativeError == kErrNameTooLong) {
    return actionOf(dialogs->confirm(message, {DialogButton::Abort, DialogButton::Ignore},
                                     DialogButton::Abort, DialogButton::Abort));
  }
  return actionOf(dialogs->confirm(format(kPromptProcessFailure, {message}),
                                   {DialogButton::Abort, DialogButton::Retry, DialogButton::Ignore},
                                   DialogButton::Abort, DialogButton::Abort));
}

bool ExtractEvents::diskFull() {
  bool cancel = false;
  if (archiver_.OnDiskFull) {
    // writeOutput keeps retrying the write while this returns false. Without a handler the answer
    // is true, which cancels the operation at the first short write.
    archiver_.OnDiskFull(archiver_, 0, archiver_.FileName, cancel);
    return cancel;
  }
  return true;
}

} // namespace vakdune::zip
