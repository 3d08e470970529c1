#pragma once

#include <QWidget>

namespace vakdune::progress {

// A horizontal gauge from 0 to 100 that writes its percentage on the bar. Values outside
// the range are held at its ends, so a caller may hand it whatever its source reports.
class TGauge final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kMinValue = 0;
  static constexpr int kMaxValue = 100;

  explicit TGauge(QWidget* parent = nullptr);

  void setProgress(int value);
  [[nodiscard]] int progress() const noexcept { return progress_; }
  // What the bar shows, e.g. "42%".
  [[nodiscard]] QString text() const;

  void setBarColor(const QColor& color);
  [[nodiscard]] QColor barColor() const { return barColor_; }

  [[nodiscard]] QSize sizeHint() const override { return {100, 20}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  [[nodiscard]] QRect filledPart(const QRect& inner) const;

  int progress_ = kMinValue;
  QColor barColor_;
};

} // namespace vakdune::progress
