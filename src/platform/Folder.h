#pragma once

#include "platform/FileStream.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vakdune::fs {

// What a name inside a folder is, taken from the name itself: a link is a link, not what
// it points at.
struct NameStatus {
  enum class Kind { File, Folder, Link, Other };
  Kind kind = Kind::Other;
  bool readOnly = false; // the owner may not write
  int32_t lastWriteDosTime = -1;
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
  [[nodiscard]] std::optional<NameStatus> status(const std::string& name) const;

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

  enum class Hold { Held, InUse, NotHeld };
  // Takes the exclusive lock other FileStreams honour on the file `name` (never through a
  // link); `held` keeps it until it goes. InUse when another opener holds the file.
  [[nodiscard]] Hold holdExclusively(const std::string& name,
                                     std::optional<FileStream>& held) const;

private:
  explicit Folder(int descriptor) : fd_(descriptor) {}

  int fd_ = -1;
};

} // namespace vakdune::fs
