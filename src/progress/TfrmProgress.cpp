/*
 * Builds the extraction progress window, a fixed-size top-level widget holding two gauges, a
 * file-name label and a Cancel button at fixed design rectangles, centred on the primary screen.
 * The constructor sets name, caption and font, fixes the size, creates the controls, places the
 * window, then calls FormCreate, which clears ProgressCancelled. Cancel only sets that flag;
 * nothing in this window stops any work. Percentages pass through gaugePercent before reaching a
 * gauge, and the getters read the gauges back.
 */
#include "progress/TfrmProgress.h"

#include "platform/GaugePercent.h"
#include "platform/qt/QtChild.h"
#include "progress/ProgressTexts.h"
#include "progress/TGauge.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace vakdune::progress {

namespace {

// "MS Sans Serif" exists only on Windows; elsewhere a sans face of similar metrics takes
// its place, and the CJK face supplies the Chinese glyphs the Latin faces lack.
QFont formFont() {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")});
  // A pixel size rather than a point size keeps the text the same height at any screen resolution,
  // so it fits the fixed control rectangles.
  font.setPixelSize(11);
  return font;
}

} // namespace

TfrmProgress::TfrmProgress(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(toQt(kProgressObjectName));
  setWindowTitle(toQt(kProgressDesignCaption));
  setFont(formFont());
  // Fixed at the client size derived from kOuterSize, so the window cannot be resized and the
  // controls' coordinates stay valid.
  setFixedSize(kClientSize);
  createControls();
  placeCentredOnScreen();
  FormCreate();
}

void TfrmProgress::createControls() {
  gOverall_ = makeControl<TGauge>("gOverall", {16, 24, 281, 20}, this);
  lbFile_ = makeControl<QLabel>("lbFile", {18, 53, 279, 13}, toQt(kFileLabelDesignCaption), this);
  // Plain text, so a file name that looks like markup is shown as it is rather than rendered as
  // rich text.
  lbFile_->setTextFormat(Qt::PlainText);
  gFile_ = makeControl<TGauge>("gFile", {16, 72, 281, 20}, this);
  btCancel_ = makeControl<QPushButton>("btCancel", {120, 96, 75, 25}, toQt(kCancelCaption), this);
  connect(btCancel_, &QPushButton::clicked, this, [this] { btCancelClick(); });
  // Focus given to the window passes on to Cancel, so the keyboard reaches the button.
  setFocusProxy(btCancel_);
}

void TfrmProgress::placeCentredOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen, the window keeps its default position.
  if (screen == nullptr) {
    return;
  }
  const QPoint centre = screen->availableGeometry().center();
  // Centres the outer size, frame included. Example: an available area centred at (960, 540) gives
  // (960 − 160, 540 − 79) = (800, 461).
  move(centre.x() - kOuterSize.width() / 2, centre.y() - kOuterSize.height() / 2);
}

void TfrmProgress::FormCreate() {
  ProgressCancelled = false;
}

void TfrmProgress::btCancelClick() {
  ProgressCancelled = true;
}

void TfrmProgress::setOverallProgress(double percent) {
  // The gauge clamps again, so any value gaugePercent returns ends up within 0..100.
  gOverall_->setProgress(gaugePercent(percent));
}

void TfrmProgress::setFileProgress(double percent) {
  gFile_->setProgress(gaugePercent(percent));
}

int TfrmProgress::overallProgress() const {
  return gOverall_->progress();
}

int TfrmProgress::fileProgress() const {
  return gFile_->progress();
}

void TfrmProgress::setFileText(const QString& text) {
  lbFile_->setText(text);
}

QString TfrmProgress::fileText() const {
  return lbFile_->text();
}

void TfrmProgress::setCaption(const QString& caption) {
  setWindowTitle(caption);
}

void TfrmProgress::showProgress() {
  show();
  raise();
}

void TfrmProgress::hideProgress() {
  hide();
}

} // namespace vakdune::progress
