#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune::app {

// The plan of an installation's switch, written beside the engine folder before the
// first file moves, so that a run after a crash knows what to undo or to finish. Paths
// are relative to the engine folder, with "/" between their parts.
struct SwitchJournal {
  enum class State {
    Switching,  // files may be moving: an interrupted switch is rolled back
    Done,       // every file is in place and flushed: only the tidying is left
    RolledBack, // every replaced file is back: only the tidying is left
  };
  State state = State::Switching;
  std::string datVersion;
  std::string engineVersion;
  std::string descriptorSha256; // of the descriptor the versions came from; may be empty
  // A staged file and the inode it was staged as: the inode is how a run after a crash
  // tells whether the file had moved in.
  struct File {
    uint64_t inode = 0;
    std::string name;
    bool operator==(const File&) const = default;
  };
  std::vector<std::string> newFolders; // folders the switch creates, parents first
  std::vector<File> files;             // in the order they move in

  [[nodiscard]] std::string serialize() const;
  // Nothing when the bytes are not a whole journal.
  [[nodiscard]] static std::optional<SwitchJournal> parse(std::string_view bytes);
};

} // namespace vakdune::app
