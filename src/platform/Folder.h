#pragma once

#include "platform/FileStream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vakdune::fs {

// What a name inside a folder is, taken from the name itself: a link is a link, not what
// it points at.
struct NameStatus {
  enum class Kind { File, Folder, Link, Other };
  Kind kind = Kind::Other;
  bool readOnly = false; // the owner may not write
  int32_t lastWriteDosTime = -1;
  uint64_t inode = 0;
  uint32_t owner = 0; // the user and the group the name belongs to
  uint32_t group = 0;
  uint32_t permissions = 0; // the permission bits, set-id and sticky bits included
  bool groupMayWrite = false;
  bool anyoneMayWrite = false;
  // A folder whose names only their owners (and the folder's) may rename or remove.
  bool sticky = false;
};

// What swapping two names did.
enum class Exchange {
  Swapped,       // each name now holds what the other held
  TargetMissing, // nothing stands at the target: nothing was swapped
  Unsupported,   // the file system cannot swap names: nothing was swapped
};

// An open folder. Names below it are resolved relative to the open folder, one level at a
// time and never through a link, so that a link planted inside cannot redirect a write to
// another place; only the folder's own path, as the caller names it, may pass links.
class Folder {
public:
  // Opens a folder by its path; nothing when it is missing or not a folder.
  [[nodiscard]] static std::optional<Folder> open(const std::string& path);

  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  // Opens the sub-folder `name` (one component), made first when it is missing and
  // `create` is set; nothing when it is a link, not a folder, or cannot be made.
  [[nodiscard]] std::optional<Folder> child(const std::string& name, bool create) const;
  // What stands at `name`, or at "." for the folder itself; nothing when nothing does.
  [[nodiscard]] std::optional<NameStatus> status(const std::string& name) const;
  // The path the folder was opened by, with the names of the children taken on the way,
  // for messages.
  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] std::string pathOf(std::string_view name) const;

  // Creates the file `name`, which must not exist yet (never through a link), and opens
  // `file` on it for reading and writing. False when the name is taken; raises
  // EFCreateError with `displayPath` when the system refuses otherwise.
  [[nodiscard]] bool createNewFile(const std::string& name, const std::string& displayPath,
                                   std::optional<FileStream>& file) const;
  // Creates a file under a new name of its own (never an existing name, never through a
  // link) and opens `file` on it for reading and writing; `name` receives the name. Raises
  // EFCreateError with `displayPath` when the system refuses.
  void createUniqueFile(std::string& name, const std::string& displayPath,
                        std::optional<FileStream>& file) const;
  // Moves `from` over `to` in this folder in one step; a link at `to` is replaced, not
  // followed. False when the system refuses.
  [[nodiscard]] bool replace(const std::string& from, const std::string& to) const;
  [[nodiscard]] bool remove(const std::string& name) const;

  // What a crash-safe update of a folder tree needs. These raise Exception with the path
  // and the system's text when the system refuses.
  //
  // Creates the sub-folder `name` with these permissions (less the process's mask), unless
  // it is there; opens it (never through a link).
  [[nodiscard]] Folder makeChild(const std::string& name, uint32_t permissions) const;
  // The names in the folder, "." and ".." left out.
  [[nodiscard]] std::vector<std::string> names() const;
  // Moves `name` to `toName` in the folder `to`, replacing a file there.
  void move(const std::string& name, const Folder& to, const std::string& toName) const;
  // Swaps `name` and `otherName` in the folder `other` in one step, so that a crash leaves
  // both swapped or neither.
  [[nodiscard]] Exchange exchange(const std::string& name, const Folder& other,
                                  const std::string& otherName) const;
  // Removes `name` and, for a folder, everything below it; links are removed, never
  // followed. Nothing to do when it is missing.
  void removeTree(const std::string& name) const;
  // Removes the folder `name` when it is empty; false otherwise.
  [[nodiscard]] bool removeEmptyFolder(const std::string& name) const;
  // The whole file `name` (never through a link); nothing when it is missing.
  [[nodiscard]] std::optional<std::string> readFile(const std::string& name) const;
  // Replaces the file `target` with the bytes so that a crash leaves either the old or the
  // new content: "<target>.tmp" is written and flushed, renamed over it, and the folder is
  // flushed.
  void replaceFile(const std::string& target, std::string_view bytes) const;
  // Flushes the folder's entries (names created, renamed or removed in it).
  void sync() const;
  // Flushes every file and folder of the file system that holds the folder, in one call
  // where the platform has one (syncfs); far cheaper than a flush per file of a large set.
  void syncFileSystem() const;
  // Gives `name` to a user and group (only root may).
  void setOwner(const std::string& name, uint32_t user, uint32_t group) const;
  // Hides `name` from the file manager's default view. A leading dot does that here;
  // Windows needs the hidden attribute.
  void hide(const std::string& name) const;

  // The descriptor, for the platform's own users of an open folder (the job lock).
  [[nodiscard]] int descriptor() const noexcept { return fd_; }

  enum class Hold { Held, InUse, NotHeld };
  // Takes the exclusive lock other FileStreams honour on the file `name` (never through a
  // link); `held` keeps it until it goes. InUse when another opener holds the file.
  [[nodiscard]] Hold holdExclusively(const std::string& name,
                                     std::optional<FileStream>& held) const;

private:
  Folder(int descriptor, std::string path) : fd_(descriptor), path_(std::move(path)) {}

  int fd_ = -1;
  std::string path_;
};

} // namespace vakdune::fs
