#include "platform/Folder.h"

#include "platform/Exception.h"
#include "platform/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vakdune::fs {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kUniqueNameAttempts = 100;
constexpr int kNewFileFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

NameStatus::Kind kindOf(mode_t mode) {
  if (S_ISREG(mode)) {
    return NameStatus::Kind::File;
  }
  if (S_ISDIR(mode)) {
    return NameStatus::Kind::Folder;
  }
  return S_ISLNK(mode) ? NameStatus::Kind::Link : NameStatus::Kind::Other;
}

// A short name, so that it fits wherever the final name fits; the process id and a count
// keep concurrent extractions apart, and O_EXCL settles any remaining clash.
std::string uniqueName() {
  static std::atomic<uint32_t> counter{0};
  static const char* const digits = "0123456789abcdef";
  std::string name = ".vakdune-";
  for (uint64_t value : {static_cast<uint64_t>(::getpid()), uint64_t{counter++}}) {
    std::string hex;
    do {
      hex.insert(hex.begin(), digits[value & 0xF]);
      value >>= 4;
    } while (value != 0);
    name += hex + "-";
  }
  name += "tmp";
  return name;
}

} // namespace

std::optional<Folder> Folder::open(const std::string& path) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), kFolderFlags);
  if (fd < 0) {
    return std::nullopt;
  }
  return Folder(fd);
}

Folder::Folder(Folder&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::optional<Folder> Folder::child(const std::string& name, bool create) const {
  // O_NOFOLLOW makes a link in the last place fail instead of being entered.
  int fd = ::openat(fd_, name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::nullopt;
    }
    fd = ::openat(fd_, name.c_str(), kFolderFlags | O_NOFOLLOW);
  }
  if (fd < 0) {
    return std::nullopt;
  }
  return Folder(fd);
}

std::optional<NameStatus> Folder::status(const std::string& name) const {
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return NameStatus{kindOf(st.st_mode), (st.st_mode & S_IWUSR) == 0,
                    dosTimeOfUnix(st.st_mtim.tv_sec)};
}

bool Folder::createNewFile(const std::string& name, const std::string& displayPath,
                           std::optional<FileStream>& file) const {
  const int fd = ::openat(fd_, name.c_str(), kNewFileFlags, 0666);
  if (fd >= 0) {
    file.emplace(fd, displayPath);
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  throw EFCreateError(fullPath(displayPath), systemErrorText(errno));
}

void Folder::createUniqueFile(std::string& name, const std::string& displayPath,
                              std::optional<FileStream>& file) const {
  int error = EEXIST;
  for (int attempt = 0; attempt < kUniqueNameAttempts && error == EEXIST; ++attempt) {
    name = uniqueName();
    const int fd =
        ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file.emplace(fd, displayPath);
      return;
    }
    error = errno;
  }
  throw EFCreateError(fullPath(displayPath), systemErrorText(error));
}

bool Folder::replace(const std::string& from, const std::string& to) const {
  return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

bool Folder::remove(const std::string& name) const {
  return ::unlinkat(fd_, name.c_str(), 0) == 0;
}

Folder::Hold Folder::holdExclusively(const std::string& name,
                                     std::optional<FileStream>& held) const {
  held.reset();
  // O_NONBLOCK: a name that turned into a pipe since it was looked at must not hang here.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return Hold::NotHeld;
  }
  held.emplace(fd, name);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool inUse = errno == EWOULDBLOCK;
    held.reset();
    return inUse ? Hold::InUse : Hold::NotHeld;
  }
  return Hold::Held;
}

} // namespace vakdune::fs
