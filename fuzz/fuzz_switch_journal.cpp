// Arbitrary bytes as the installation journal that a start-up reads after a crash: the
// reader must refuse or accept without crashing, and what it accepts must be written back
// to the same journal, names inside the engine folder only.
#include "app/install/SwitchJournal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vakdune::app::SwitchJournal;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<SwitchJournal> journal = SwitchJournal::parse(bytes);
  if (!journal) {
    return 0;
  }
  const std::optional<SwitchJournal> again = SwitchJournal::parse(journal->serialize());
  if (!again || again->serialize() != journal->serialize()) {
    std::abort();
  }
  std::vector<std::string> names = journal->newFolders;
  for (const SwitchJournal::File& file : journal->files) {
    names.push_back(file.name);
  }
  for (const std::string& name : names) {
    if (name.empty() || name.front() == '/' || name == ".." || name.starts_with("../")) {
      std::abort();
    }
  }
  return 0;
}
