/*
 * Connects a ZipInstaller's two extraction progress events to a view. The overall event shows the
 * window at the start phase and hides it at the end; both events set their gauge, copy the view's
 * Cancel flag into the archiver's cancel argument, then let the window handle pending events.
 * follow installs lambdas that capture this, so the object has to outlive the installer's use of
 * them.
 */
#include "app/install/ExtractionProgress.h"

#include "app/AppTexts.h"
#include "app/install/ZipInstaller.h"
#include "platform/CodePage.h"
#include "platform/GaugePercent.h"

namespace vakdune::app {

void ExtractionProgress::follow(ZipInstaller& installer) {
  // The archiver and operation arguments are dropped; only progress, phase and cancel matter here.
  installer.ArchiveOverallProgress = [this](zip::TZFBaseArchiver&, double progress,
                                            zip::TZFProcessOperation, zip::TZFProgressPhase phase,
                                            bool& cancel) {
    ArchiveOverallProgress(progress, phase, cancel);
  };
  installer.ArchiveFileProgress = [this](zip::TZFBaseArchiver&, const std::u16string& name,
                                         double progress, zip::TZFProcessOperation,
                                         zip::TZFProgressPhase, bool& cancel) {
    ArchiveFileProgress(name, progress, cancel);
  };
}

void ExtractionProgress::ArchiveOverallProgress(double progress, zip::TZFProgressPhase phase,
                                                bool& cancel) {
  if (phase == zip::ppStart) {
    // A click on Cancel while no extraction ran is forgotten here.
    view_.clearProgressCancelled();
    view_.showWindow(std::string(texts::kExtractionCaption));
  } else if (phase == zip::ppEnd) {
    view_.hideWindow();
  }
  // The gauge is set at every phase, the end phase included, after the window is hidden.
  view_.setOverallProgress(gaugePercent(progress));
  // The flag is read before events are processed, so a click handled now takes effect at the next
  // event.
  cancel = view_.progressCancelled();
  view_.processPendingEvents();
}

void ExtractionProgress::ArchiveFileProgress(const std::u16string& fileName, double progress,
                                             bool& cancel) {
  view_.setFileProgress(gaugePercent(progress));
  view_.setFileLabel(fileLabel(fileName));
  cancel = view_.progressCancelled();
  view_.processPendingEvents();
}

int ExtractionProgress::gaugePercent(double progress) {
  return vakdune::gaugePercent(progress);
}

std::string ExtractionProgress::fileLabel(const std::u16string& fileName) {
  // Prefix and name are joined in UTF-16 so they pass the code page together; the view gets UTF-8
  // back.
  const std::u16string label = codepage::utf8ToUtf16(texts::kExtractingFilePrefix) + fileName;
  return codepage::cp936ToUtf8(codepage::utf16ToCp936(label));
}

} // namespace vakdune::app
