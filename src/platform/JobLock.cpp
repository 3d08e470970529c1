#include "platform/JobLock.h"

#include "platform/Exception.h"
#include "platform/XdgFolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace vakdune {

namespace {

int openLockFile(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ignored);
  }
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

} // namespace

JobLock::JobLock(std::string path) : path_(std::move(path)), fd_(openLockFile(path_)) {
  if (fd_ < 0) {
    throw Exception("Cannot open the lock file \"" + path_ + "\": " + std::strerror(errno));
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false; // no lock file: nobody has run a job yet
  }
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd); // drops the lock if the probe got it
  return taken;
}

std::string defaultJobLockPath() {
  const std::string folder = xdg::runtimeDir().value_or(xdg::stateHome()) + "/Vakdune";
  return folder + "/update.lock";
}

} // namespace vakdune
