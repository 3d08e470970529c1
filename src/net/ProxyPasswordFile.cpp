#include "net/ProxyPasswordFile.h"

#include "net/NetErrors.h"
#include "net/NetTexts.h"

#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vakdune::net {

namespace {

// The descriptor of the opened file, closed when it goes.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  [[nodiscard]] int get() const noexcept { return fd_; }

private:
  int fd_;
};

constexpr size_t kMostBytes = 4096;

} // namespace

std::string readProxyPasswordFile(const std::string& path) {
  // The checks are made on the opened file, so that it cannot be swapped between them.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw EProxyError(texts::withValue(texts::kProxyPasswordUnreadable, path));
  }
  if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    throw EProxyError(texts::withValue(texts::kProxyPasswordShared, path));
  }
  std::string text;
  std::array<char, kMostBytes> block{};
  for (;;) {
    const ssize_t got = ::read(file.get(), block.data(), block.size());
    if (got < 0) {
      throw EProxyError(texts::withValue(texts::kProxyPasswordUnreadable, path));
    }
    if (got == 0 || text.size() >= kMostBytes) {
      break;
    }
    text.append(block.data(), static_cast<size_t>(got));
  }
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') {
    text.pop_back();
  }
  return text;
}

} // namespace vakdune::net
