/*
 * Implements the crash-safe file steps on POSIX calls, and fail turns every failure into an
 * Exception naming the path and the system's text. Descriptor closes what it opened when it leaves
 * scope, so a throw partway through a step leaks no descriptor. replaceFile combines the other
 * steps: it writes and flushes a temporary file, renames it over the target, then flushes the
 * folder so that the new name itself survives a crash.
 */
#include "platform/DurableFiles.h"

#include "platform/Exception.h"
#include "platform/FileStream.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vakdune::durable {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw Exception(what + " \"" + path + "\". " + systemErrorText(error));
}

// A descriptor closed on every path.
class Descriptor {
public:
  // A constructor that throws leaves no object to destroy, so a failed open never reaches the
  // destructor's close.
  Descriptor(const std::string& path, int flags, mode_t mode = 0)
      : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode)) {
    if (fd_ < 0) {
      fail("Cannot open", path, errno);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { ::close(fd_); }
  [[nodiscard]] int get() const noexcept { return fd_; }

private:
  int fd_;
};

// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".", the current folder.
std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

void syncFileSystemOf(const std::string& path) {
  const Descriptor folder(path, O_RDONLY);
#ifdef __linux__
  // syncfs flushes the one file system the descriptor lies on; elsewhere sync flushes all of them,
  // which costs more but covers the same data.
  if (::syncfs(folder.get()) != 0) {
    fail("Cannot flush the file system of", path, errno);
  }
#else
  ::sync();
#endif
}

void syncFolder(const std::string& path) {
  const Descriptor folder(path, O_RDONLY | O_DIRECTORY);
  if (::fsync(folder.get()) != 0) {
    fail("Cannot flush", path, errno);
  }
}

void replaceFile(const std::string& path, std::string_view bytes) {
  // The temporary sits in the same folder, so the rename stays within one file system and replaces
  // the target in a single step.
  const std::string temporary = path + ".tmp";
  {
    // O_NOFOLLOW refuses a symbolic link at the temporary's name rather than writing through it,
    // and O_TRUNC drops whatever an interrupted earlier attempt left there.
    const Descriptor file(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t written = ::write(file.get(), bytes.data() + done, bytes.size() - done);
      if (written < 0 && errno == EINTR) {
        continue;
      }
      // A write that stores nothing yet reports no error is treated as a full disk.
      if (written <= 0) {
        fail("Cannot write", temporary, written < 0 ? errno : ENOSPC);
      }
      done += static_cast<size_t>(written);
    }
    // The data must be on the disk before the rename makes it visible under the real name;
    // otherwise a crash could leave that name over empty or partial content.
    if (::fsync(file.get()) != 0) {
      fail("Cannot flush", temporary, errno);
    }
  }
  renamePath(temporary, path);
  syncFolder(folderOf(path));
}

void renamePath(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    fail("Cannot move \"" + from + "\" to", to, errno);
  }
}

Exchange exchangePaths(const std::string& from, const std::string& to) {
#ifdef RENAME_EXCHANGE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    return Exchange::Swapped;
  }
  const int error = errno;
  // These errors mean the kernel or file system cannot swap names, so the caller gets Unsupported
  // and can take another way.
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    return Exchange::Unsupported;
  }
  // Either name may be the missing one; only the target's absence is an answer.
  if (error == ENOENT && !inodeOf(to) && inodeOf(from)) {
    return Exchange::TargetMissing;
  }
  fail("Cannot swap \"" + from + "\" and", to, error);
#else
  (void)from;
  (void)to;
  return Exchange::Unsupported;
#endif
}

// lstat, so a symbolic link reports its own inode rather than its target's.
std::optional<uint64_t> inodeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    return static_cast<uint64_t>(st.st_ino);
  }
  if (errno == ENOENT) {
    return std::nullopt;
  }
  fail("Cannot look at", path, errno);
}

} // namespace vakdune::durable
