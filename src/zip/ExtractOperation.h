#pragma once

#include "zip/EntryExtractor.h"
#include "zip/ExtractEvents.h"
#include "zip/ZFTypes.h"

#include <cstddef>
#include <mutex>
#include <string>

namespace vakdune::zip {

// One call of ExtractByMasks: selects the entries by the component's masks, then walks
// them in directory order with the events, the failure dialog and the attempts it allows,
// and records the outcome for the caller. Cancellation and abort end the walk, not the
// call: it returns normally either way.
class ExtractOperation {
public:
  ExtractOperation(TZFBaseArchiver& archiver, std::u16string& workingFolderCache,
                   OperationResult& result)
      : archiver_(archiver), workingFolderCache_(workingFolderCache), result_(result),
        events_(archiver), extractor_(archiver, events_, state_) {}

  // lock: the unit's lock, held from after the selection to the end.
  void run(std::recursive_mutex& lock);

private:
  enum class Walk { Continue, Stop };

  void select();
  [[nodiscard]] bool isSelectedByMasks(const std::u16string& name) const;
  void walkEntries();
  [[nodiscard]] Walk processEntry(size_t index);
  [[nodiscard]] Walk attempt(size_t index, const std::u16string& name);
  [[nodiscard]] std::u16string baseFolder();
  void count(EntryExtractor::Outcome outcome);

  TZFBaseArchiver& archiver_;
  std::u16string& workingFolderCache_;
  OperationResult& result_;
  ExtractProgressState state_;
  ExtractEvents events_;
  EntryExtractor extractor_;
};

} // namespace vakdune::zip
