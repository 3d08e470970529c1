/*
 * Wraps a flock lock on a read-only lock file. A JobLock keeps one descriptor: acquire and release
 * lock and unlock it, and closing it in the destructor drops any lock still held. heldElsewhere
 * probes through a fresh open, which flock treats as a separate holder even within this process.
 */
#include "platform/JobLock.h"

#include "platform/Exception.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace vakdune {

namespace {

constexpr int kLockFileFlags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kLockFileMode = 0644;

int openLockFile(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  if (!folder.empty()) {
    // Errors creating the folder are ignored; a failure shows up when the open fails.
    std::filesystem::create_directories(folder, ignored);
  }
  return ::open(path.c_str(), kLockFileFlags, kLockFileMode);
}

[[noreturn]] void failToOpen(const std::string& path) {
  throw Exception("Cannot open the lock file \"" + path + "\": " + std::strerror(errno));
}

bool takenByAnother(int fd) {
  if (fd < 0) {
    return false; // no lock file: nobody has run a job yet
  }
  // Only EWOULDBLOCK means another holder; any other flock failure counts as free.
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd); // drops the lock if the probe got it
  return taken;
}

} // namespace

// path_ is declared before fd_, so it is filled first, and the open uses it rather than the
// moved-from parameter.
JobLock::JobLock(std::string path) : path_(std::move(path)), fd_(openLockFile(path_)) {
  if (fd_ < 0) {
    failToOpen(path_);
  }
}

JobLock::JobLock(const fs::Folder& folder, const std::string& name)
    : path_(folder.pathOf(name)),
      fd_(::openat(folder.descriptor(), name.c_str(), kLockFileFlags, kLockFileMode)) {
  if (fd_ < 0) {
    failToOpen(path_);
  }
}

JobLock::~JobLock() {
  ::close(fd_);
}

bool JobLock::acquire(Wait wait) {
  if (held_) {
    return true;
  }
  const int operation = wait == Wait::Yes ? LOCK_EX : LOCK_EX | LOCK_NB;
  held_ = ::flock(fd_, operation) == 0;
  return held_;
}

void JobLock::release() {
  if (held_) {
    ::flock(fd_, LOCK_UN);
    held_ = false;
  }
}

bool JobLock::heldElsewhere(const std::string& path) {
  // Opened without O_CREAT, so a probe never creates the file.
  return takenByAnother(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

bool JobLock::heldElsewhere(const fs::Folder& folder, const std::string& name) {
  return takenByAnother(
      ::openat(folder.descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

} // namespace vakdune
