#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a crash-safe update of a folder needs from the file system: data that has reached
// the disk before a step that depends on it, and whole-file replacement. Failures raise
// Exception with the path and the system's text.
namespace vakdune::durable {

// Flushes every file and folder of the file system that holds the path, in one call
// where the platform has one (syncfs); far cheaper than a flush per file of a large set.
void syncFileSystemOf(const std::string& path);
// Flushes a folder's entries (names created, renamed or removed in it).
void syncFolder(const std::string& path);
// Replaces the file with the given bytes so that a crash leaves either the old or the
// new content: a temporary file beside it is written and flushed, renamed over it, and
// the folder is flushed.
void replaceFile(const std::string& path, std::string_view bytes);
// Renames, raising an error that names both paths.
void renamePath(const std::string& from, const std::string& to);

enum class Exchange {
  Swapped,       // each name now holds what the other held
  TargetMissing, // nothing stands at the target: nothing was swapped
  Unsupported,   // the file system cannot swap names: nothing was swapped
};
// Swaps what stands at two names in one step, so that a crash leaves both swapped or
// neither. Other failures raise an error naming both paths.
Exchange exchangePaths(const std::string& from, const std::string& to);

// The inode of what stands at the path, a link not followed; nothing when nothing stands
// there. Other failures raise.
std::optional<uint64_t> inodeOf(const std::string& path);

} // namespace vakdune::durable
