#pragma once

#include "zip/ZFTypes.h"

#include <string>

namespace vakdune::app {

class ZipInstaller;

// What the extraction progress window offers its handlers; the window implements it,
// tests record it.
class ExtractionProgressView {
public:
  ExtractionProgressView() = default;
  ExtractionProgressView(const ExtractionProgressView&) = delete;
  ExtractionProgressView& operator=(const ExtractionProgressView&) = delete;
  virtual ~ExtractionProgressView() = default;

  // Shown non-modal and brought to the front, with the caption given.
  virtual void showWindow(const std::string& caption) = 0;
  virtual void hideWindow() = 0;
  virtual void setOverallProgress(int percent) = 0;
  virtual void setFileProgress(int percent) = 0;
  virtual void setFileLabel(const std::string& text) = 0;
  [[nodiscard]] virtual bool progressCancelled() const = 0;
  virtual void clearProgressCancelled() = 0;
  virtual void processPendingEvents() = 0;
};

// The two progress handlers of the extraction: the window shows itself at the start,
// hides at the end, follows both gauges and hands its Cancel flag back at every event.
class ExtractionProgress {
public:
  explicit ExtractionProgress(ExtractionProgressView& view) : view_(view) {}

  // Makes these the handlers of the installer's extraction events, for front ends whose
  // own handlers would only pass them on.
  void follow(ZipInstaller& installer);

  void ArchiveOverallProgress(double progress, zip::TZFProgressPhase phase, bool& cancel);
  void ArchiveFileProgress(const std::u16string& fileName, double progress, bool& cancel);

  // The gauge's value (platform/GaugePercent.h): halfway values go to the even neighbour.
  [[nodiscard]] static int gaugePercent(double progress);
  // "更新杀毒软件病毒库" and the entry's name, as the 8-bit code page can show it:
  // characters it lacks become "?".
  [[nodiscard]] static std::string fileLabel(const std::u16string& fileName);

private:
  ExtractionProgressView& view_;
};

} // namespace vakdune::app
