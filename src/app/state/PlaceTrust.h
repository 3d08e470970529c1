#pragma once

#include "platform/Exception.h"
#include "platform/Folder.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vakdune::app {

// A place the job refuses to use: someone other than the users it trusts could have made
// or changed it. The text names the place and its owner.
class UntrustedPlace : public Exception {
public:
  using Exception::Exception;
};

// Whom what the job keeps for an engine folder may come from: the user running the job,
// root, and the engine folder's owner. Anything else could have been forged by another
// local user — a journal that names the files to move, a backup to move them from — and
// is refused, as are links and places that users other than their owner may write.
class PlaceTrust {
public:
  explicit PlaceTrust(uint32_t engineOwner) : engineOwner_(engineOwner) {}

  // A folder on the way to the engine folder (or the engine folder itself): others may
  // not write to it, unless it has the sticky bit (then they cannot rename or remove
  // what is not theirs). Raises UntrustedPlace.
  static void checkFolderOnPath(const fs::NameStatus& status, const std::string& path);
  // Something the job keeps: no link, a trusted owner, and nobody else may write to it.
  // Raises UntrustedPlace.
  void checkKept(const fs::NameStatus& status, const std::string& path) const;
  // checkKept for the entry `name` of the folder; nothing when the entry is missing.
  [[nodiscard]] std::optional<fs::NameStatus> checkKeptEntry(const fs::Folder& folder,
                                                             const std::string& name) const;

private:
  [[nodiscard]] bool trusts(uint32_t owner) const;

  uint32_t engineOwner_;
};

// Whether users other than the owner may write to what the status describes: anyone, or
// the group unless it is the owner's private group. A folder with the sticky bit counts
// as not writable: its names can be renamed and removed by their own owners only.
[[nodiscard]] bool othersMayWrite(const fs::NameStatus& status);

enum class MissingFolders { Create, Nothing };
// Opens a folder by its path as the system resolves it (the links on the way are followed
// here, once), then one component at a time from the root and never through a link, so
// that nothing renamed meanwhile redirects it; every folder on the way must pass
// checkFolderOnPath. Missing folders are made (Create) or make the answer nothing.
// Raises UntrustedPlace or Exception.
[[nodiscard]] std::optional<fs::Folder> openResolvedFolder(const std::string& path,
                                                           MissingFolders missing);

} // namespace vakdune::app
