/*
 * Wraps an open folder descriptor and resolves names relative to it with the *at calls, mostly
 * refusing to follow a link in the final place. child and makeChild open Folders one level down,
 * each carrying a path built by pathOf for messages only. Failures come back as nothing or false,
 * or are thrown as Exception from a folder_texts prefix, the path and systemErrorText; the file
 * creators throw EFCreateError and hand the new descriptor to a FileStream.
 */
#include "platform/Folder.h"

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/FolderTexts.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vakdune::fs {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kUniqueNameAttempts = 100;
constexpr int kNewFileFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// The stat does not follow links, so Link can occur; sockets, pipes and devices are Other.
NameStatus::Kind kindOf(mode_t mode) {
  if (S_ISREG(mode)) {
    return NameStatus::Kind::File;
  }
  if (S_ISDIR(mode)) {
    return NameStatus::Kind::Folder;
  }
  return S_ISLNK(mode) ? NameStatus::Kind::Link : NameStatus::Kind::Other;
}

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw Exception(what + " \"" + path + "\". " + systemErrorText(error));
}

// A descriptor closed on every path.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

private:
  int fd_;
};

// Loops until every byte is out, retrying writes cut short by a signal; a write of 0 bytes sets no
// errno and is reported as ENOSPC.
void writeAll(int fd, std::string_view bytes, const std::string& path) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      fail(std::string(folder_texts::kCannotWrite), path, written < 0 ? errno : ENOSPC);
    }
    done += static_cast<size_t>(written);
  }
}

// A short name, so that it fits wherever the final name fits; the process id and a count
// keep concurrent extractions apart, and O_EXCL settles any remaining clash.
std::string uniqueName() {
  static std::atomic<uint32_t> counter{0};
  static const char* const digits = "0123456789abcdef";
  std::string name = ".vakdune-";
  // Each value in lower-case hex without leading zeros: process 6699, count 0 give
  // ".vakdune-1a2b-0-tmp".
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
  // An empty path opens and is shown as ".".
  const int fd = ::open(path.empty() ? "." : path.c_str(), kFolderFlags);
  if (fd < 0) {
    return std::nullopt;
  }
  return Folder(fd, path.empty() ? "." : path);
}

Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

// Closes the descriptor held before; the source is left at -1 so its destructor closes nothing.
Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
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
  // Only a missing name is made; EEXIST means it appeared meanwhile, and the second open still
  // refuses a link.
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::nullopt;
    }
    fd = ::openat(fd_, name.c_str(), kFolderFlags | O_NOFOLLOW);
  }
  if (fd < 0) {
    return std::nullopt;
  }
  return Folder{fd, pathOf(name)};
}

std::optional<NameStatus> Folder::status(const std::string& name) const {
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  NameStatus status;
  status.kind = kindOf(st.st_mode);
  // Only the owner's write bit, matching isReadOnly.
  status.readOnly = (st.st_mode & S_IWUSR) == 0;
  status.lastWriteDosTime = dosTimeOfUnix(st.st_mtim.tv_sec);
  status.inode = static_cast<uint64_t>(st.st_ino);
  status.owner = st.st_uid;
  status.group = st.st_gid;
  status.permissions = st.st_mode & 07777;
  status.groupMayWrite = (st.st_mode & S_IWGRP) != 0;
  status.anyoneMayWrite = (st.st_mode & S_IWOTH) != 0;
  status.sticky = (st.st_mode & S_ISVTX) != 0;
  return status;
}

std::string Folder::pathOf(std::string_view name) const {
  if (name == ".") {
    return path_;
  }
  // No doubled slash: path "/" with "etc" gives "/etc", path "a" gives "a/etc".
  return path_ + (path_.ends_with('/') ? "" : "/") + std::string(name);
}

Folder Folder::makeChild(const std::string& name, uint32_t permissions) const {
  // An existing name is accepted and keeps its own permissions; a link or file there makes the
  // open below fail and raise.
  if (::mkdirat(fd_, name.c_str(), static_cast<mode_t>(permissions)) != 0 && errno != EEXIST) {
    fail(std::string(folder_texts::kCannotCreate), pathOf(name), errno);
  }
  const int fd = ::openat(fd_, name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd < 0) {
    fail(std::string(folder_texts::kCannotOpen), pathOf(name), errno);
  }
  return Folder{fd, pathOf(name)};
}

std::vector<std::string> Folder::names() const {
  // The listing reads through a descriptor of its own, which the stream closes.
  Descriptor copy(::openat(fd_, ".", kFolderFlags));
  if (copy.get() < 0) {
    fail(std::string(folder_texts::kCannotList), path_, errno);
  }
  // Once fdopendir succeeds the stream owns the descriptor, so release stops Descriptor closing it
  // twice.
  DIR* const stream = ::fdopendir(copy.get());
  if (stream == nullptr) {
    fail(std::string(folder_texts::kCannotList), path_, errno);
  }
  (void)copy.release();
  std::vector<std::string> found;
  // readdir returns null at the end and on error alike; errno is cleared before each call so only
  // an error leaves it set.
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      found.emplace_back(name);
    }
    errno = 0;
  }
  const int error = errno;
  ::closedir(stream);
  if (error != 0) {
    fail(std::string(folder_texts::kCannotList), path_, error);
  }
  return found;
}

void Folder::move(const std::string& name, const Folder& to, const std::string& toName) const {
  if (::renameat(fd_, name.c_str(), to.fd_, toName.c_str()) != 0) {
    fail(std::string(folder_texts::kCannotMove) + pathOf(name) +
             std::string(folder_texts::kCannotMoveTo),
         to.pathOf(toName), errno);
  }
}

Exchange Folder::exchange(const std::string& name, const Folder& other,
                          const std::string& otherName) const {
#ifdef RENAME_EXCHANGE
  if (::renameat2(fd_, name.c_str(), other.fd_, otherName.c_str(), RENAME_EXCHANGE) == 0) {
    return Exchange::Swapped;
  }
  const int error = errno;
  // These mean no swap support and are answered, not raised.
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    return Exchange::Unsupported;
  }
  // Either name may be the missing one; only the target's absence is an answer.
  if (error == ENOENT && !other.status(otherName) && status(name)) {
    return Exchange::TargetMissing;
  }
  // Any other failure raises, including ENOENT when the source is the missing name.
  fail(std::string(folder_texts::kCannotSwap) + pathOf(name) +
           std::string(folder_texts::kCannotSwapAnd),
       other.pathOf(otherName), error);
#else
  (void)name;
  (void)other;
  (void)otherName;
  // Built without RENAME_EXCHANGE, nothing is ever swapped.
  return Exchange::Unsupported;
#endif
}

void Folder::removeTree(const std::string& name) const {
  struct stat st {};
  // The name itself is examined, so a link to a folder is unlinked like a file and its target
  // kept; a missing name ends quietly.
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      return;
    }
    fail(std::string(folder_texts::kCannotRemove), pathOf(name), errno);
  }
  if (S_ISDIR(st.st_mode)) {
    const std::optional<Folder> inner = child(name, false);
    if (!inner) {
      fail(std::string(folder_texts::kCannotOpen), pathOf(name), errno);
    }
    // Depth first: a folder is emptied before it is unlinked, one recursion per level.
    for (const std::string& innerName : inner->names()) {
      inner->removeTree(innerName);
    }
  }
  if (::unlinkat(fd_, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
      errno != ENOENT) {
    fail(std::string(folder_texts::kCannotRemove), pathOf(name), errno);
  }
}

bool Folder::removeEmptyFolder(const std::string& name) const {
  // False also for a missing name or a non-folder.
  return ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
}

std::optional<std::string> Folder::readFile(const std::string& name) const {
  // Only ENOENT gives nothing: a link here fails O_NOFOLLOW and raises, and a folder opens but its
  // read fails and raises.
  const Descriptor file(::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    fail(std::string(folder_texts::kCannotOpen), pathOf(name), errno);
  }
  std::string bytes;
  char buffer[65536];
  // Reads 64 KiB at a time until read returns 0.
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      fail(std::string(folder_texts::kCannotRead), pathOf(name), errno);
    }
    if (got == 0) {
      return bytes;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

void Folder::replaceFile(const std::string& target, std::string_view bytes) const {
  // A "<target>.tmp" left by an interrupted run is truncated and reused.
  const std::string written = target + ".tmp";
  {
    const Descriptor file(::openat(fd_, written.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) {
      fail(std::string(folder_texts::kCannotOpen), pathOf(written), errno);
    }
    writeAll(file.get(), bytes, pathOf(written));
    // Flushed before the rename, so the target never names unflushed bytes; the inner block closes
    // the descriptor before the move.
    if (::fsync(file.get()) != 0) {
      fail(std::string(folder_texts::kCannotFlush), pathOf(written), errno);
    }
  }
  move(written, *this, target);
  // Makes the rename itself lasting.
  sync();
}

void Folder::sync() const {
  if (::fsync(fd_) != 0) {
    fail(std::string(folder_texts::kCannotFlush), path_, errno);
  }
}

void Folder::syncFileSystem() const {
#ifdef __linux__
  // syncfs flushes only the file system holding this folder; elsewhere sync flushes all of them.
  if (::syncfs(fd_) != 0) {
    fail(std::string(folder_texts::kCannotFlushFileSystem), path_, errno);
  }
#else
  ::sync();
#endif
}

void Folder::setOwner(const std::string& name, uint32_t user, uint32_t group) const {
  // A link gets the new owner itself; its target is untouched.
  if (::fchownat(fd_, name.c_str(), user, group, AT_SYMLINK_NOFOLLOW) != 0) {
    fail(std::string(folder_texts::kCannotChangeOwner), pathOf(name), errno);
  }
}

void Folder::hide(const std::string& name) const {
  (void)name; // the name starts with a dot
}

bool Folder::createNewFile(const std::string& name, const std::string& displayPath,
                           std::optional<FileStream>& file) const {
  // O_EXCL with O_NOFOLLOW counts an existing link as taken: EEXIST and false. The FileStream
  // takes over the descriptor.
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
  // Only EEXIST leads to another try, at most 100; any other error ends the loop and raises. On
  // failure `name` holds the last name tried.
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
  // Both names lie in this folder; an existing `to` is replaced.
  return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

bool Folder::remove(const std::string& name) const {
  // Flags 0: a folder is not removed.
  return ::unlinkat(fd_, name.c_str(), 0) == 0;
}

Folder::Hold Folder::holdExclusively(const std::string& name,
                                     std::optional<FileStream>& held) const {
  // Releases any earlier hold first.
  held.reset();
  // O_NONBLOCK: a name that turned into a pipe since it was looked at must not hang here.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return Hold::NotHeld;
  }
  // From here held owns the descriptor, so the reset below closes it.
  held.emplace(fd, name);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Another open file description holds the lock; any other failure is NotHeld.
    const bool inUse = errno == EWOULDBLOCK;
    held.reset();
    return inUse ? Hold::InUse : Hold::NotHeld;
  }
  return Hold::Held;
}

} // namespace vakdune::fs
