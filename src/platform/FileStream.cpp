#include "platform/FileStream.h"

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vakdune {

namespace {

constexpr const char* kSharingViolationText =
    "The process cannot access the file because it is being used by another process.";

int openFlags(FileStream::Mode mode, FileAccess access) {
  int flags = O_CLOEXEC;
  switch (access) {
  case FileAccess::Read: flags |= O_RDONLY; break;
  case FileAccess::Write: flags |= O_WRONLY; break;
  case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  if (mode == FileStream::Mode::Create) {
    flags |= O_CREAT;
  }
  return flags;
}

// A shared lock lets other readers in; everything else must be alone with the file.
int lockKind(FileAccess access, FileShare share) {
  const bool writes = access != FileAccess::Read;
  const bool othersRead = share == FileShare::Read || share == FileShare::ReadWrite;
  return (!writes && othersRead) ? LOCK_SH : LOCK_EX;
}

[[noreturn]] void raiseOpenFailure(FileStream::Mode mode, const std::string& path, int error) {
  const std::string text =
      error == EWOULDBLOCK ? std::string(kSharingViolationText) : systemErrorText(error);
  if (mode == FileStream::Mode::Create) {
    throw EFCreateError(fs::fullPath(path), text);
  }
  throw EFOpenError(fs::fullPath(path), text);
}

} // namespace

std::string systemErrorText(int error) {
  return std::strerror(error);
}

FileStream::FileStream(const std::string& path, Mode mode, FileAccess access, FileShare share)
    : path_(path) {
  if (path.empty() || fs::directoryExists(path)) {
    raiseOpenFailure(mode, path, path.empty() ? ENOENT : EISDIR);
  }
  fd_ = ::open(path.c_str(), openFlags(mode, access), 0666);
  if (fd_ < 0) {
    raiseOpenFailure(mode, path, errno);
  }
  // A constructor that raises runs no destructor: the descriptor is closed here.
  ScopeExit closeUnlessOpened([this] {
    ::close(fd_);
    fd_ = -1;
  });
  if (::flock(fd_, lockKind(access, share) | LOCK_NB) != 0) {
    raiseOpenFailure(mode, path, errno);
  }
  // Truncate only once the lock is ours, so a refused create leaves the holder's file intact,
  // and only a file that has content: on ext4 truncating even an empty file to 0 makes
  // its close start writing it back, which triples the cost of creating small files.
  if (mode == Mode::Create && size() != 0 && ::ftruncate(fd_, 0) != 0) {
    raiseOpenFailure(mode, path, errno);
  }
  closeUnlessOpened.dismiss();
}

FileStream::~FileStream() {
  // A flush running in the background uses the descriptor.
  collectBackgroundFlush();
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

uint64_t FileStream::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    return 0;
  }
  return static_cast<uint64_t>(st.st_size);
}

// Repeats a positioned read or write until it is done, the file ends or the disk is
// full, so callers see one short count instead of the system's partial transfers.
template <typename Byte, typename Transfer>
size_t FileStream::transferAll(std::span<Byte> data, Transfer transfer) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n =
        transfer(fd_, data.data() + done, data.size() - done, static_cast<off_t>(position_ + done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  position_ += done;
  return done;
}

size_t FileStream::read(std::span<std::byte> data) {
  return transferAll(data, ::pread);
}

size_t FileStream::write(std::span<const std::byte> data) {
  // A large write makes the page cache ask for large folios, which can cost the kernel a
  // compaction of memory that other programs freed in small pieces (measured: 512 MiB in
  // 1 MiB writes right after another tool's output was removed took 3-4 times as long as
  // in 256 KiB writes, which never paid it). Smaller pieces cost only system calls.
  constexpr size_t kLargestWrite = size_t{256} * 1024;
  size_t written = 0;
  while (written < data.size()) {
    const size_t piece = std::min(kLargestWrite, data.size() - written);
    const size_t done = transferAll(data.subspan(written, piece), ::pwrite);
    written += done;
    if (done != piece) {
      break;
    }
  }
  if (writeBehind_ != 0 && position_ >= writtenBack_ + writeBehind_) {
    startWriteBack();
  }
  return written;
}

void FileStream::startWriteBack() {
  // Sequential writing is all this is for; after a seek backwards the range starts anew.
  if (position_ > writtenBack_) {
#ifdef __linux__
    // Only starts the writing; a later flush still decides what is durable, so a failure
    // here changes nothing and is not asked.
    (void)::sync_file_range(fd_, static_cast<off_t>(writtenBack_),
                            static_cast<off_t>(position_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
#endif
  }
  writtenBack_ = position_;
  if (writtenBack_ >= flushedUpTo_ + kFlushEveryWindows * writeBehind_) {
    startBackgroundFlush();
  }
}

// Handing data to the disk does not make the disk keep it: a disk (or the host of a virtual
// one) with a write cache persists it only when flushed, and a flush of all of a large file
// at the end would then wait for all of it. Flushing as the file grows spreads that wait
// over the writing, on another thread so that the writing does not stop for it.
void FileStream::startBackgroundFlush() {
  if (backgroundFlush_.valid()) {
    if (backgroundFlush_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      return; // one at a time: the next window tries again
    }
    collectBackgroundFlush();
  }
  try {
    backgroundFlush_ =
        std::async(std::launch::async, [fd = fd_] { return ::fdatasync(fd) == 0 ? 0 : errno; });
    flushedUpTo_ = writtenBack_;
  } catch (const std::system_error&) {
    // No thread to be had: the flush at the end does it all.
  }
}

void FileStream::collectBackgroundFlush() noexcept {
  if (backgroundFlush_.valid()) {
    const int error = backgroundFlush_.get();
    if (backgroundFlushError_ == 0) {
      backgroundFlushError_ = error;
    }
  }
}

bool FileStream::finishWriteBehind() noexcept {
  collectBackgroundFlush();
  return backgroundFlushError_ == 0;
}

void FileStream::setSize(uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    throw Exception("Cannot set the size of \"" + fs::fullPath(path_) + "\". " +
                    systemErrorText(errno));
  }
}

void FileStream::flush() {
  ::fsync(fd_);
}

} // namespace vakdune
