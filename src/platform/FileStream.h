#pragma once

#include "platform/Stream.h"

#include <future>
#include <string>

namespace vakdune {

enum class FileAccess { Read, Write, ReadWrite };

// What other openers of the same file may do while this stream holds it. On Linux this
// is advisory (flock): streams of this program honour it towards each other.
enum class FileShare { None, Read, Write, ReadWrite };

// An open file, closed when the object goes. Opening an existing file raises EFOpenError
// ("Cannot open file "%s". %s"), creating one raises EFCreateError, both with the full
// path and the system's text.
class FileStream final : public Stream {
public:
  enum class Mode {
    OpenExisting, // the file must exist; its content is kept
    Create,       // created, or truncated when it exists
  };

  FileStream(const std::string& path, Mode mode, FileAccess access, FileShare share);
  // Takes over a descriptor opened elsewhere (no lock is taken); closes it when the stream
  // goes. `path` only names the file in errors.
  FileStream(int adoptedDescriptor, std::string path)
      : path_(std::move(path)), fd_(adoptedDescriptor) {}
  ~FileStream() override;

  [[nodiscard]] uint64_t size() const override;
  [[nodiscard]] uint64_t position() const override { return position_; }
  void seek(uint64_t position) override { position_ = position; }
  [[nodiscard]] size_t read(std::span<std::byte> data) override;
  [[nodiscard]] size_t write(std::span<const std::byte> data) override;
  void setSize(uint64_t size) override;
  void flush() override;

  // From now on, every `bytes` written are handed to the disk at once, without waiting for
  // them, and every few times that much is flushed by a thread of its own, one flush at a
  // time: the file's data then reaches the disk, and the disk's own cache its medium,
  // while more is written, and a flush of the file system at the end has only the rest to
  // wait for. 0 ends it.
  void writeBehind(uint64_t bytes) noexcept {
    writeBehind_ = bytes;
    writtenBack_ = position_;
    flushedUpTo_ = position_;
  }
  // Waits for a flush still running; false when one of them failed, so that the data
  // written may not be on the disk.
  [[nodiscard]] bool finishWriteBehind() noexcept;

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] int handle() const noexcept { return fd_; }

private:
  static constexpr uint64_t kFlushEveryWindows = 4;

  template <typename Byte, typename Transfer>
  size_t transferAll(std::span<Byte> data, Transfer transfer);

  void startWriteBack();
  void startBackgroundFlush();
  void collectBackgroundFlush() noexcept;

  std::string path_;
  int fd_ = -1;
  uint64_t position_ = 0;
  uint64_t writeBehind_ = 0;
  uint64_t writtenBack_ = 0;         // where the data not yet handed to the disk starts
  uint64_t flushedUpTo_ = 0;         // where the data not yet flushed in the background starts
  std::future<int> backgroundFlush_; // the system's error number, 0 when it succeeded
  int backgroundFlushError_ = 0;
};

// The system's text for an errno value, as the file errors show it.
[[nodiscard]] std::string systemErrorText(int error);

} // namespace vakdune
