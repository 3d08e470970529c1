#pragma once

#include "app/install/ExtractionProgress.h"

namespace vakdune::progress {
class TfrmProgress;
}

namespace vakdune::app {

class TForm1;

// The extraction progress window as the extraction's handlers see it. The window is
// reached through the main window, which gets it only after its own creation; until
// then (and in widget tests without one) the handlers show nothing and never cancel.
class ProgressWindowView final : public ExtractionProgressView {
public:
  explicit ProgressWindowView(TForm1& form) : form_(form) {}

  void showWindow(const std::string& caption) override;
  void hideWindow() override;
  void setOverallProgress(int percent) override;
  void setFileProgress(int percent) override;
  void setFileLabel(const std::string& text) override;
  [[nodiscard]] bool progressCancelled() const override;
  void clearProgressCancelled() override;
  void processPendingEvents() override;

private:
  [[nodiscard]] progress::TfrmProgress* window();

  TForm1& form_;
};

} // namespace vakdune::app
