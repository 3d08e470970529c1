#pragma once

#include "platform/qt/DesignedFrame.h"

#include <QWidget>

#include <string_view>

class QLabel;
class QPushButton;

namespace vakdune::progress {

class TGauge;

// The small window that follows an extraction: overall and current-file gauges, the
// current file's name and a Cancel button. It is created hidden and lives for the whole
// run; the extraction's progress handlers show, feed and hide it.
class TfrmProgress final : public QWidget {
  Q_OBJECT

public:
  static constexpr QSize kOuterSize{320, 159};
  static constexpr QSize kClientSize = clientSizeOf(kOuterSize);

  explicit TfrmProgress(QWidget* parent = nullptr);

  // The user asked to stop the running extraction.
  bool ProgressCancelled = false;

  void FormCreate();
  void btCancelClick();

  // Percentages as the archive reports them; rounded half to even and held within 0..100.
  void setOverallProgress(double percent);
  void setFileProgress(double percent);
  [[nodiscard]] int overallProgress() const;
  [[nodiscard]] int fileProgress() const;

  void setFileText(const QString& text);
  [[nodiscard]] QString fileText() const;
  void setCaption(const QString& caption);
  [[nodiscard]] QString caption() const { return windowTitle(); }

  // Shows the window without taking input from the main window, in front of it.
  void showProgress();
  void hideProgress();

private:
  void createControls();
  void placeCentredOnScreen();

  TGauge* gOverall_ = nullptr;
  QLabel* lbFile_ = nullptr;
  TGauge* gFile_ = nullptr;
  QPushButton* btCancel_ = nullptr;
};

} // namespace vakdune::progress
