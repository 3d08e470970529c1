#include "progress/TGauge.h"

#include <QPainter>

#include <algorithm>

namespace vakdune::progress {

TGauge::TGauge(QWidget* parent) : QWidget(parent), barColor_(Qt::blue) {}

void TGauge::setProgress(int value) {
  const int clamped = std::clamp(value, kMinValue, kMaxValue);
  if (clamped == progress_) {
    return;
  }
  progress_ = clamped;
  update();
}

QString TGauge::text() const {
  return QStringLiteral("%1%").arg(progress_);
}

void TGauge::setBarColor(const QColor& color) {
  barColor_ = color;
  update();
}

QRect TGauge::filledPart(const QRect& inner) const {
  const int width = inner.width() * (progress_ - kMinValue) / (kMaxValue - kMinValue);
  return {inner.left(), inner.top(), width, inner.height()};
}

// The text is drawn twice, clipped to each side of the bar's edge, so that it stays
// readable where it crosses from the empty part onto the bar.
void TGauge::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRect outer = rect();
  const QRect inner = outer.adjusted(1, 1, -1, -1);
  const QRect filled = filledPart(inner);
  const QRect empty(filled.right() + 1, inner.top(), inner.width() - filled.width(),
                    inner.height());

  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(outer.adjusted(0, 0, -1, -1));
  painter.fillRect(empty, Qt::white);
  painter.fillRect(filled, barColor_);

  const QString label = text();
  painter.save();
  painter.setClipRect(empty);
  painter.setPen(Qt::black);
  painter.drawText(inner, Qt::AlignCenter, label);
  painter.restore();
  painter.setClipRect(filled);
  painter.setPen(Qt::white);
  painter.drawText(inner, Qt::AlignCenter, label);
}

} // namespace vakdune::progress
