/*
 * Shows the program's requests as modal Qt boxes attached to the active window. ask builds a
 * message box with one push button per requested answer and maps the clicked button back to that
 * answer. input shows a text prompt whose Cancel gives no value. Texts from outside go through
 * boxText and are shown as plain text.
 */
#include "platform/qt/QtDialogs.h"

#include "platform/qt/QtChild.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <map>

namespace vakdune {

namespace {

// Texts in boxes often come from outside (server replies, archive names, socket errors):
// they are shown as they are, never read as markup, and their CR LF line ends break the
// line once.
QString boxText(std::string_view text) {
  QString shown = toQt(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

QMessageBox::Icon toQtIcon(DialogIcon icon) {
  switch (icon) {
  case DialogIcon::Question: return QMessageBox::Question;
  case DialogIcon::Error: return QMessageBox::Critical;
  case DialogIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::ButtonRole roleOf(DialogButton button) {
  switch (button) {
  case DialogButton::Ok:
  case DialogButton::Yes:
  case DialogButton::YesToAll:
  case DialogButton::Retry: return QMessageBox::AcceptRole;
  case DialogButton::Cancel:
  case DialogButton::Abort: return QMessageBox::RejectRole;
  // Buttons not listed above get ActionRole, which neither accepts nor rejects the box.
  default: break;
  }
  return QMessageBox::ActionRole;
}

} // namespace

DialogButton QtDialogs::ask(const MessageRequest& request) {
  QMessageBox box(toQtIcon(request.icon), toQt(request.caption), QString(), QMessageBox::NoButton,
                  QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  box.setText(boxText(request.text));
  // clickedButton returns the Qt button, so each added button is mapped back to the answer it
  // stands for.
  std::map<QAbstractButton*, DialogButton> answers;
  for (const DialogButton button : request.buttons) {
    QPushButton* pushButton = box.addButton(toQt(buttonCaption(button)), roleOf(button));
    answers[pushButton] = button;
    if (button == request.defaultButton) {
      box.setDefaultButton(pushButton);
    }
    if (button == request.escapeButton) {
      box.setEscapeButton(pushButton);
    }
  }
  box.exec();
  const auto chosen = answers.find(box.clickedButton());
  // When clickedButton matches no added button, the request's escapeButton is the answer.
  return chosen != answers.end() ? chosen->second : request.escapeButton;
}

std::optional<std::string> QtDialogs::input(const InputRequest& request) {
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(toQt(request.caption));
  dialog.setLabelText(boxText(request.prompt));
  dialog.setOkButtonText(toQt(buttonCaption(DialogButton::Ok)));
  dialog.setCancelButtonText(toQt(buttonCaption(DialogButton::Cancel)));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextValue(toQt(request.initialText));
  dialog.setTextEchoMode(request.masked ? QLineEdit::Password : QLineEdit::Normal);
  // The limit is set on the dialog's own line edit, and only for a maxLength above zero; otherwise
  // Qt's default stays.
  if (auto* edit = dialog.findChild<QLineEdit*>(); edit != nullptr && request.maxLength > 0) {
    edit->setMaxLength(request.maxLength);
  }
  // Cancel or closing the dialog yields no value, which differs from an accepted empty text.
  if (dialog.exec() != QDialog::Accepted) {
    return std::nullopt;
  }
  return dialog.textValue().toStdString();
}

} // namespace vakdune
