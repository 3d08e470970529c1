/*
 * Tests the Qt dialogs by driving their real modal boxes. whenOpen arms a polling timer before the
 * blocking call. When the box appears, the timer reads its state and answers it from within the
 * box's own event loop, and the blocking call then returns the answer the test checks. confirm is
 * checked for plain-text display with CRLF turned into LF, for its title, icon, buttons, default
 * and escape. input is checked for masked echo, its length limit, and cancellation.
 */
#include "platform/qt/QtDialogs.h"

#include "platform/qt/QtChild.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace vakdune;

namespace {

// Runs `act` on the modal dialog once it is open (the box's own event loop serves it).
template <typename D>
void whenOpen(std::function<void(D&)> act) {
  // The timer belongs to the application, not to a dialog, so it lives across the box's event loop
  // and is freed only through deleteLater.
  auto* timer = makeChild<QTimer>(qApp);
  // The lambda is not mutable, so the count of polls lives in shared storage that all of its
  // invocations can change.
  auto attempts = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, attempts, act = std::move(act)] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    // At 10 ms a tick, 200 attempts give the box about 2 s to appear. After that the timer stops
    // without acting.
    if (dialog != nullptr || ++*attempts > 200) {
      timer->stop();
      timer->deleteLater();
      if (dialog != nullptr) {
        act(*dialog);
      }
    }
  });
  timer->start(10);
}

// Sorted, so the comparison does not depend on the order in which the box lays out its buttons.
QStringList captionsOf(const QMessageBox& box) {
  QStringList captions;
  for (const QAbstractButton* button : box.buttons()) {
    captions << button->text();
  }
  captions.sort();
  return captions;
}

TEST(QtDialogs, MessageBoxShowsOutsideTextVerbatimWithItsButtons) {
  QtDialogs dialogs("Vakdune");
  QString shownText;
  QString shownCaption;
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList captions;
  QString defaultCaption;
  QString escapeCaption;
  whenOpen<QMessageBox>([&](QMessageBox& box) {
    shownText = box.text();
    shownCaption = box.windowTitle();
    format = box.textFormat();
    icon = box.icon();
    captions = captionsOf(box);
    defaultCaption = box.defaultButton() != nullptr ? box.defaultButton()->text() : QString();
    escapeCaption = box.escapeButton() != nullptr ? box.escapeButton()->text() : QString();
    for (QAbstractButton* button : box.buttons()) {
      // Clicking No makes confirm return No rather than the default Yes.
      if (button->text() == "&No") {
        button->click();
      }
    }
  });
  const DialogButton answer =
      dialogs.confirm("<b>426</b> Transfer aborted\r\nnext line",
                      {DialogButton::Yes, DialogButton::No, DialogButton::Cancel},
                      DialogButton::Yes, DialogButton::Cancel);
  EXPECT_EQ(answer, DialogButton::No);
  // With plain-text format, the HTML tags are shown literally.
  EXPECT_EQ(shownText, "<b>426</b> Transfer aborted\nnext line");
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(shownCaption, "Confirm");
  EXPECT_EQ(icon, QMessageBox::Question);
  EXPECT_EQ(captions, (QStringList{"&No", "&Yes", "Cancel"}));
  EXPECT_EQ(defaultCaption, "&Yes");
  EXPECT_EQ(escapeCaption, "Cancel");
}

TEST(QtDialogs, EscapeAnswersWithTheEscapeButton) {
  QtDialogs dialogs("Vakdune");
  // Escape picks the escape button, here Abort.
  whenOpen<QMessageBox>([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
  EXPECT_EQ(dialogs.confirm("q", {DialogButton::Abort, DialogButton::Retry, DialogButton::Ignore},
                            DialogButton::Abort, DialogButton::Abort),
            DialogButton::Abort);
}

TEST(QtDialogs, MaskedInputHidesTypingAndTakesAtMostItsLength) {
  QtDialogs dialogs("Vakdune");
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  int maxLength = 0;
  QString okCaption;
  whenOpen<QInputDialog>([&](QInputDialog& dialog) {
    auto* edit = dialog.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    echo = edit->echoMode();
    maxLength = edit->maxLength();
    okCaption = dialog.okButtonText();
    // Fifteen characters are typed into a field limited to 6, so only "secret" is kept.
    QTest::keyClicks(edit, QStringLiteral("secret-and-more"));
    dialog.accept();
  });
  const auto text = dialogs.input({"输入框", "请输入登陆ftp密码", "", true, 6});
  EXPECT_EQ(echo, QLineEdit::Password);
  EXPECT_EQ(maxLength, 6);
  EXPECT_EQ(okCaption, "OK");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "secret");
}

TEST(QtDialogs, CancelledInputGivesNothing) {
  QtDialogs dialogs("Vakdune");
  whenOpen<QInputDialog>([](QInputDialog& dialog) { dialog.reject(); });
  // A rejected box gives no value, even though the field started with text in it.
  EXPECT_FALSE(dialogs.input({"输入框", "请输入登陆ftp密码", "typed", true, 255}).has_value());
}

} // namespace
