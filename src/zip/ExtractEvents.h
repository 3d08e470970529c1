#pragma once

#include "zip/ZFTypes.h"

#include <cstdint>
#include <string>

namespace vakdune::zip {

class EZFException;
class TZFBaseArchiver;

// The events an extraction raises. Each call runs the component's handler when one is
// assigned and otherwise applies the default: a dialog through the component's
// DialogsForDefaults, or, when there is nobody to ask, what closing that dialog answers.
class ExtractEvents {
public:
  explicit ExtractEvents(TZFBaseArchiver& archiver) : archiver_(archiver) {}

  void overallProgress(double progress, TZFProgressPhase phase, bool& cancel);
  void fileProgress(const std::u16string& name, double progress, TZFProgressPhase phase,
                    bool& cancel);
  // True when the entry is to be processed.
  [[nodiscard]] bool confirmProcessFile(const std::u16string& name);
  void extractFile(std::u16string& name, uint32_t& fileAttr, const std::string& comment);
  // True when the existing file at outputPath (UTF-8) is to be replaced. The default box
  // may switch Options.OverwriteMode for the rest of the operation (No/Yes to All).
  [[nodiscard]] bool confirmOverwrite(const std::u16string& name, const std::string& outputPath);
  // Asks for another password; false when the user declines (the entry is skipped). On
  // true the component's Password holds the new one.
  [[nodiscard]] bool password(const std::u16string& name);
  [[nodiscard]] TZFAction processFileFailure(const std::u16string& name, const EZFException& error);
  // True when the operation is to stop; false asks for the write to be tried again.
  [[nodiscard]] bool diskFull();

private:
  TZFBaseArchiver& archiver_;
};

} // namespace vakdune::zip
