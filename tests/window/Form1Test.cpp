/*
 * Tests the main download window, built in WidgetsOnly start-up mode over scripted dialogs. SetUp
 * gives each test a fresh TForm1, and child() finds its controls by object name. The tests check
 * the window's designed geometry, texts, fonts and tab order, and what its setters and buttons
 * change. Focus, click and visibility tests first show and activate the window. The close tests
 * nest BusyScope objects and call processPendingEvents, to check that a close asked for during
 * work waits for the outermost scope to end and then happens from the event loop.
 */
#include "app/window/Form1.h"

#include "support/ChildWidget.h"
#include "testing/ScriptedDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using vakdune::ScriptedDialogs;
using vakdune::Settings;
using vakdune::app::TForm1;

namespace {

// Public members: the table-driven cases reach the window through the fixture.
class Form1Test : public ::testing::Test {
public:
  void SetUp() override {
    // Each call builds a new window, and the assignment destroys the previous one. A test that
    // calls SetUp again for each case therefore starts every case on a fresh window, while dialogs
    // is not recreated.
    form = std::make_unique<TForm1>(dialogs, Settings{}, nullptr, TForm1::StartUp::WidgetsOnly);
  }

  void showAndActivate() const {
    form->show();
    form->activateWindow();
    // An ASSERT in a helper returns only from the helper. A caller goes on even if the window
    // never became active, though the failure is still recorded.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  template <typename W = QWidget>
  W& child(const char* name) const {
    return vakdune::test::childWidget<W>(*form, name);
  }

  ScriptedDialogs dialogs;
  std::unique_ptr<TForm1> form;
};

// Gives the caption of labels and buttons and the shown text of a combo box. Any other widget
// gives an empty string, which matches the "" entries for the panel, bar, list, memo and status
// bar.
QString textOf(const QWidget& widget) {
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
    return label->text();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
    return button->text();
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) {
    return combo->currentText();
  }
  return {};
}

TEST_F(Form1Test, ControlsHaveTheirDesignedPlacesAndTexts) {
  // Places the children now. The window is never shown in this test, so without this their
  // geometries would not yet be laid out.
  form->layout()->activate();
  struct Case {
    const char* name;
    QRect place; // an empty size: the control sizes itself to its text
    const char* text;
  } cases[] = {
      {"Panel1", {0, 0, 483, 153}, ""},
      {"Label1", {16, 16, 0, 0}, "下载文件(zip或者exe文件)"},
      {"ComboBox1", {16, 32, 465, 20}, "zip文件"},
      {"Label2", {16, 64, 0, 0}, "下载进度"},
      {"ProgressBar1", {16, 80, 465, 16}, ""},
      {"Button1", {48, 112, 75, 25}, "下载(&D)"},
      {"Button2", {152, 112, 75, 25}, "中断(&A)"},
      {"Button3", {256, 112, 75, 25}, "退出(&X)"},
      {"ListBox1", {0, 153, 483, 379 - 153 - 19}, ""},
      {"mmo1", {0, 208, 481, 161}, ""},
      {"Stbar", {0, 379 - 19, 483, 19}, ""},
  };
  // Places are exact rectangles except where the size is empty. For example, ListBox1 is 379 - 153
  // - 19 = 207 high: it fills the gap from the panel's bottom at 153 to the status bar's top at
  // 360.
  for (const auto& c : cases) {
    const QWidget& widget = child(c.name);
    // A self-sized control is checked only for its corner and for a height of at least the form's
    // 12-pixel font.
    if (c.place.isEmpty()) {
      EXPECT_EQ(widget.pos(), c.place.topLeft()) << c.name;
      EXPECT_GE(widget.height(), 12) << c.name;
    } else {
      EXPECT_EQ(widget.geometry(), c.place) << c.name;
    }
    EXPECT_EQ(textOf(widget), QString::fromUtf8(c.text)) << c.name;
  }
}

TEST_F(Form1Test, WindowStartsWithItsDesignedStateAndFields) {
  EXPECT_EQ(form->windowTitle(), "Vakdune");
  EXPECT_EQ(form->pos(), QPoint(387, 152));
  EXPECT_EQ(form->size(), QSize(483, 379));
  EXPECT_EQ(form->font().families().value(0), QString::fromUtf8("宋体"));
  EXPECT_EQ(form->font().pixelSize(), 12);
  // The status bar keeps the system's general font rather than the form's 宋体 one.
  EXPECT_EQ(child("Stbar").font(), QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  EXPECT_FALSE(form->AbortRequested());
  EXPECT_EQ(form->RemoteSize(), 0);

  auto& combo = child<QComboBox>("ComboBox1");
  EXPECT_TRUE(combo.isEditable());
  ASSERT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.itemText(0), QString::fromUtf8("zip文件"));
  EXPECT_EQ(combo.itemText(1), QString::fromUtf8("exe文件"));

  auto& bar = child<QProgressBar>("ProgressBar1");
  EXPECT_EQ(bar.minimum(), 0);
  EXPECT_EQ(bar.maximum(), 100);
  EXPECT_EQ(bar.value(), 0);

  EXPECT_EQ(child<QListWidget>("ListBox1").count(), 0);
  auto& memo = child<QPlainTextEdit>("mmo1");
  EXPECT_TRUE(memo.isHidden());
  // An empty plain-text document still holds one block.
  EXPECT_EQ(memo.document()->blockCount(), 1);
  EXPECT_EQ(memo.toPlainText(), QString());
  EXPECT_EQ(form->statusText(), "");
}

// The face the window really gets must carry Chinese glyphs, or every caption shows boxes.
TEST_F(Form1Test, FontResolvesToAFaceWithChineseGlyphs) {
  const QFontInfo resolved(form->font());
  EXPECT_TRUE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).contains(resolved.family()))
      << resolved.family().toStdString();
}

TEST_F(Form1Test, FocusStartsOnTheStatusListAndTabFollowsTheDesignedOrder) {
  showAndActivate();
  EXPECT_EQ(QApplication::focusWidget(), &child("ListBox1"));
  // The list ends the order, so the five Tab presses go once round the whole cycle back to where
  // focus started.
  const char* order[] = {"Button1", "Button2", "Button3", "ComboBox1", "ListBox1"};
  for (const char* name : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    // The editable combo box takes the focus in its edit field.
    if (focused != nullptr && qobject_cast<QComboBox*>(focused->parentWidget()) != nullptr) {
      focused = focused->parentWidget();
    }
    EXPECT_EQ(focused, &child(name)) << name;
  }
}

TEST_F(Form1Test, ExitClosesTheIdleWindow) {
  showAndActivate();
  // While no work runs, Exit closes the window without asking anything.
  QTest::mouseClick(&child("Button3"), Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(Form1Test, AbortOnlySetsTheFlag) {
  showAndActivate();
  form->appendStatusLine("Connected.");
  form->setStatusText("status");
  form->setProgressMaximum(1000);
  form->setProgressPosition(400);
  // The second click checks that aborting again changes nothing more. The flag stays set, and no
  // text, progress, list line or dialog is touched.
  for (int click = 0; click < 2; ++click) {
    QTest::mouseClick(&child("Button2"), Qt::LeftButton);
    EXPECT_TRUE(form->AbortRequested());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->caption(), "Vakdune");
    EXPECT_EQ(form->statusText(), "status");
    EXPECT_EQ(form->progressText(), "下载进度");
    EXPECT_EQ(form->progressPosition(), 400);
    EXPECT_EQ(child<QListWidget>("ListBox1").count(), 1);
    EXPECT_TRUE(dialogs.shown().empty());
  }
}

TEST_F(Form1Test, CloseDuringWorkWaitsUntilTheWorkHasReturned) {
  struct Case {
    const char* how;
    void (*ask)(Form1Test&);
  } cases[] = {
      {"Exit", [](Form1Test& t) { QTest::mouseClick(&t.child("Button3"), Qt::LeftButton); }},
      {"close box", [](Form1Test& t) { t.form->close(); }},
  };
  for (const auto& c : cases) {
    // Runs SetUp again so each case gets a fresh window, on top of the one gtest built before the
    // test.
    SetUp();
    showAndActivate();
    {
      const TForm1::BusyScope transfer(*form);
      {
        const TForm1::BusyScope nested(*form);
        c.ask(*this);
        // The close was asked for inside two scopes. Processing events here must not close the
        // window while either scope is alive.
        TForm1::processPendingEvents();
      }
      TForm1::processPendingEvents();
      EXPECT_TRUE(form->isVisible()) << c.how;
      EXPECT_TRUE(form->isClosePending()) << c.how;
    }
    // Ending the last scope only marks the close. The window goes away on the next pass of the
    // event loop.
    EXPECT_TRUE(form->isVisible()) << c.how << ": closes from the event loop, not inside";
    TForm1::processPendingEvents();
    EXPECT_FALSE(form->isVisible()) << c.how;
    EXPECT_FALSE(form->isClosePending()) << c.how;
  }
}

TEST_F(Form1Test, WorkWithoutACloseRequestLeavesTheWindowOpen) {
  showAndActivate();
  { const TForm1::BusyScope transfer(*form); }
  TForm1::processPendingEvents();
  EXPECT_TRUE(form->isVisible());
}

TEST_F(Form1Test, StatusLinesAreAppendedAndTheLastIsSelected) {
  auto& list = child<QListWidget>("ListBox1");
  for (const char* line :
       {"Resolving hostname localhost.", "Connecting to 127.0.0.1.", "Connected."}) {
    form->appendStatusLine(line);
    // Each append moves the selection to the new last row.
    EXPECT_EQ(list.currentRow(), list.count() - 1);
    EXPECT_EQ(list.currentItem()->text(), QString::fromUtf8(line));
  }
  EXPECT_EQ(list.count(), 3);
}

TEST_F(Form1Test, ProgressBarKeepsPositionWithinRangeAndScalesLargeTotals) {
  auto& bar = child<QProgressBar>("ProgressBar1");
  struct Case {
    int64_t maximum;
    int64_t position;
    int64_t keptPosition;
  } cases[] = {
      {10'485'760, 3'276'800, 3'276'800},
      {1000, 5000, 1000},
      {1000, -1, 0},
      {-1, 10, 0},
      {0, 0, 0},
      {10'000'000'000, 7'500'000'000, 7'500'000'000},
  };
  for (const auto& c : cases) {
    form->setProgressMaximum(c.maximum);
    form->setProgressPosition(c.position);
    EXPECT_EQ(form->progressMaximum(), std::max<int64_t>(c.maximum, 0)) << c.maximum;
    EXPECT_EQ(form->progressPosition(), c.keptPosition) << c.maximum << " " << c.position;
    // Case {0, 0} must still give a positive bar maximum, because Qt shows a busy bar when minimum
    // and maximum are both 0. In case {-1, 10} the maximum is kept as 0, so the position is kept
    // as 0.
    ASSERT_GT(bar.maximum(), 0) << "an empty total shows an empty bar, not the busy one";
    if (form->progressMaximum() > 0) {
      // Totals past the int range are scaled. For 7'500'000'000 of 10'000'000'000, the bar's value
      // to maximum ratio must still come to 0.75.
      EXPECT_NEAR(double(bar.value()) / bar.maximum(),
                  double(c.keptPosition) / double(form->progressMaximum()), 1e-6);
    }
  }
  form->setProgressMaximum(100);
  form->setProgressPosition(40);
  // Busy mode sets the range to 0..0. Turning it off restores the kept total of 100 and position
  // of 40.
  form->setProgressBusy(true);
  EXPECT_EQ(bar.maximum(), 0);
  EXPECT_EQ(bar.minimum(), 0);
  form->setProgressBusy(false);
  EXPECT_EQ(bar.maximum(), 100);
  EXPECT_EQ(bar.value(), 40);
}

TEST_F(Form1Test, TextsCaptionAndDownloadButtonFollowTheLogic) {
  form->setCaption("Vakdune病毒库版本：4321杀毒引擎版本：5.1");
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8("Vakdune病毒库版本：4321杀毒引擎版本：5.1"));
  EXPECT_EQ(form->caption(), "Vakdune病毒库版本：4321杀毒引擎版本：5.1");
  form->setProgressText("下载进度:3200K字节,总共:10240K字节,约31%");
  EXPECT_EQ(child<QLabel>("Label2").text(),
            QString::fromUtf8("下载进度:3200K字节,总共:10240K字节,约31%"));
  form->setStatusText("下载速度为：320.00 KB/s; 剩余时间：  0: 0:22");
  EXPECT_EQ(form->statusText(), "下载速度为：320.00 KB/s; 剩余时间：  0: 0:22");
  form->setDownloadEnabled(false);
  EXPECT_FALSE(child("Button1").isEnabled());
  form->setDownloadEnabled(true);
  EXPECT_TRUE(child("Button1").isEnabled());
  child<QComboBox>("ComboBox1").setEditText("anything");
  // chosenFile reads the combo box's edit text, so free text that is in neither item is returned
  // as typed.
  EXPECT_EQ(form->chosenFile(), "anything");
}

} // namespace
