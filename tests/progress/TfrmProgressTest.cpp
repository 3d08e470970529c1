/*
 * Tests the progress window TfrmProgress and its TGauge bars, finding widgets by object name with
 * childWidget. It checks the designed geometry and texts, creation as a hidden, centred window,
 * the cancel flag that btCancel sets and closing keeps, and percentages rounded half to even and
 * clamped to 0–100. The TGauge tests check clamping, the percentage text and the painted bar.
 */
#include "progress/TfrmProgress.h"

#include "progress/TGauge.h"
#include "support/ChildWidget.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <limits>
#include <tuple>

using vakdune::progress::TfrmProgress;
using vakdune::progress::TGauge;
using vakdune::test::childWidget;

namespace {

TEST(TfrmProgress, ControlsHaveTheirDesignedPlacesAndTexts) {
  const TfrmProgress window;
  struct Case {
    const char* name;
    QRect place;
  } cases[] = {
      {"gOverall", {16, 24, 281, 20}},
      {"lbFile", {18, 53, 279, 13}},
      {"gFile", {16, 72, 281, 20}},
      {"btCancel", {120, 96, 75, 25}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(childWidget<QWidget>(window, c.name).geometry(), c.place) << c.name;
  }
  EXPECT_EQ(childWidget<QLabel>(window, "lbFile").text(), QString::fromUtf8("lbFile"));
  EXPECT_EQ(childWidget<QPushButton>(window, "btCancel").text(), QString::fromUtf8("&C取消"));
  // Both gauges start at 0, and the file gauge draws in blue.
  EXPECT_EQ(childWidget<TGauge>(window, "gOverall").progress(), 0);
  EXPECT_EQ(childWidget<TGauge>(window, "gFile").progress(), 0);
  EXPECT_EQ(childWidget<TGauge>(window, "gFile").barColor(), QColor(Qt::blue));
}

TEST(TfrmProgress, IsCreatedHiddenCentredWithItsDesignCaptionAndFont) {
  const TfrmProgress window;
  EXPECT_EQ(window.objectName(), "frmProgress");
  EXPECT_EQ(window.windowTitle(), "frmProgress");
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.ProgressCancelled);
  EXPECT_EQ(window.size(), QSize(312, 132));
  EXPECT_EQ(window.font().families().value(0), "MS Sans Serif");
  EXPECT_EQ(window.font().pixelSize(), 11);

  const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
  // pos() is the frame's top-left, so half of a 320 by 159 frame is added to reach its centre; up
  // to 2 pixels of Manhattan distance are allowed.
  const QPoint frameCentre = window.pos() + QPoint(320 / 2, 159 / 2);
  EXPECT_LE((frameCentre - screenCentre).manhattanLength(), 2);
}

TEST(TfrmProgress, CancelButtonSetsTheFlagAndNothingElse) {
  TfrmProgress window;
  window.showProgress();
  // The click must set ProgressCancelled and leave the window shown.
  QTest::mouseClick(&childWidget<QPushButton>(window, "btCancel"), Qt::LeftButton);
  EXPECT_TRUE(window.ProgressCancelled);
  EXPECT_TRUE(window.isVisible());
  // Calling FormCreate again resets ProgressCancelled to false.
  window.FormCreate();
  EXPECT_FALSE(window.ProgressCancelled);
}

TEST(TfrmProgress, CloseBoxHidesTheWindowAndKeepsTheCancelFlag) {
  for (const bool cancelled : {false, true}) {
    TfrmProgress window;
    window.showProgress();
    ASSERT_TRUE(window.isVisible());
    window.ProgressCancelled = cancelled;
    // Closing only hides the window; the loop runs both flag values to show that close neither
    // sets nor clears the flag.
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.ProgressCancelled, cancelled);
  }
}

TEST(TfrmProgress, ShowHideCaptionAndFileText) {
  TfrmProgress window;
  window.showProgress();
  EXPECT_TRUE(window.isVisible());
  window.setCaption(QString::fromUtf8("解压病毒库至目录"));
  window.setFileText(QString::fromUtf8("更新杀毒软件病毒库sub\\x.dat"));
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8("解压病毒库至目录"));
  EXPECT_EQ(childWidget<QLabel>(window, "lbFile").text(),
            QString::fromUtf8("更新杀毒软件病毒库sub\\x.dat"));
  // The long file text must not move or resize the label.
  EXPECT_EQ(childWidget<QLabel>(window, "lbFile").geometry(), QRect(18, 53, 279, 13));
  window.hideProgress();
  EXPECT_FALSE(window.isVisible());
}

TEST(TfrmProgress, PercentagesRoundHalfToEvenAndStayWithinTheGauge) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double percent;
    int shown;
  } cases[] = {
      {33.3, 33},
      {99.6, 100},
      {50.5, 50},
      {51.5, 52},
      {0.5, 0},
      {100.0, 100},
      {-0.4, 0},
      {-12.0, 0},
      {100.4, 100},
      {1e300, 100},
      {-inf, 0},
      {inf, 100},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  TfrmProgress window;
  for (const auto& c : cases) {
    // Each case goes through both setters: 50.5 shows 50 and 51.5 shows 52 under half-to-even,
    // values past either end clamp, and NaN shows 0.
    window.setOverallProgress(c.percent);
    window.setFileProgress(c.percent);
    EXPECT_EQ(window.overallProgress(), c.shown) << c.percent;
    EXPECT_EQ(window.fileProgress(), c.shown) << c.percent;
  }
}

TEST(TGauge, HoldsValuesWithinZeroToHundredAndShowsThePercentage) {
  // The value given, the value held and the text on the bar.
  const std::tuple<int, int, const char*> cases[] = {
      {-5, 0, "0%"},      {0, 0, "0%"},       {42, 42, "42%"},
      {100, 100, "100%"}, {101, 100, "100%"}, {std::numeric_limits<int>::min(), 0, "0%"},
  };
  TGauge gauge;
  // Each tuple unpacks as the value set, the value held and the text on the bar; values below 0 or
  // above 100 clamp.
  for (const auto& [value, shown, text] : cases) {
    gauge.setProgress(value);
    EXPECT_EQ(gauge.progress(), shown) << value;
    EXPECT_EQ(gauge.text(), QString::fromLatin1(text)) << value;
  }
}

TEST(TGauge, DrawsABlueBarUpToItsValue) {
  TGauge gauge;
  gauge.resize(281, 20);
  gauge.setProgress(50);
  const QImage image = gauge.grab().toImage();
  const int y = 3; // above the centred text
  // At 50 percent of 281 pixels the bar ends near x 140, so x 20 and 130 are blue and x 150 and
  // 260 are white.
  EXPECT_EQ(image.pixelColor(20, y), QColor(Qt::blue));
  EXPECT_EQ(image.pixelColor(130, y), QColor(Qt::blue));
  EXPECT_EQ(image.pixelColor(150, y), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(260, y), QColor(Qt::white));
}

} // namespace
