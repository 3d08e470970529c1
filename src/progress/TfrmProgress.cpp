#include "progress/TfrmProgress.h"

#include "platform/qt/QtChild.h"
#include "progress/ProgressTexts.h"
#include "progress/TGauge.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace vakdune::progress {

namespace {

QString toQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "MS Sans Serif" exists only on Windows; elsewhere a sans face of similar metrics takes
// its place, and the CJK face supplies the Chinese glyphs the Latin faces lack.
QFont formFont() {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(11);
  return font;
}

} // namespace

TfrmProgress::TfrmProgress(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(toQt(kProgressObjectName));
  setWindowTitle(toQt(kProgressDesignCaption));
  setFont(formFont());
  setFixedSize(kClientSize);
  createControls();
  placeCentredOnScreen();
  FormCreate();
}

void TfrmProgress::createControls() {
  gOverall_ = makeChild<TGauge>(this);
  gOverall_->setObjectName(QStringLiteral("gOverall"));
  gOverall_->setGeometry(16, 24, 281, 20);

  lbFile_ = makeChild<QLabel>(toQt(kFileLabelDesignCaption), this);
  lbFile_->setObjectName(QStringLiteral("lbFile"));
  lbFile_->setGeometry(18, 53, 279, 13);
  lbFile_->setTextFormat(Qt::PlainText);

  gFile_ = makeChild<TGauge>(this);
  gFile_->setObjectName(QStringLiteral("gFile"));
  gFile_->setGeometry(16, 72, 281, 20);

  btCancel_ = makeChild<QPushButton>(toQt(kCancelCaption), this);
  btCancel_->setObjectName(QStringLiteral("btCancel"));
  btCancel_->setGeometry(120, 96, 75, 25);
  connect(btCancel_, &QPushButton::clicked, this, [this] { btCancelClick(); });
  setFocusProxy(btCancel_);
}

void TfrmProgress::placeCentredOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    return;
  }
  const QPoint centre = screen->availableGeometry().center();
  move(centre.x() - kOuterSize.width() / 2, centre.y() - kOuterSize.height() / 2);
}

void TfrmProgress::FormCreate() {
  ProgressCancelled = false;
}

void TfrmProgress::btCancelClick() {
  ProgressCancelled = true;
}

// Half-way values go to the even neighbour, as the archive's progress has always been
// rounded; anything beyond the gauge's ends (or not a number) lands on an end first, so
// the conversion to int cannot overflow.
int TfrmProgress::roundedPercent(double percent) {
  if (std::isnan(percent)) {
    return TGauge::kMinValue;
  }
  const double held = std::clamp(percent, double{TGauge::kMinValue}, double{TGauge::kMaxValue});
  return static_cast<int>(std::nearbyint(held));
}

void TfrmProgress::setOverallProgress(double percent) {
  gOverall_->setProgress(roundedPercent(percent));
}

void TfrmProgress::setFileProgress(double percent) {
  gFile_->setProgress(roundedPercent(percent));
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
