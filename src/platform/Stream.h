#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vakdune {

// A seekable byte stream. Parsers and the transfer components work on this interface,
// so tests and fuzzers hand them memory instead of files or sockets.
class Stream {
public:
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream() = default;

  [[nodiscard]] virtual uint64_t size() const = 0;
  [[nodiscard]] virtual uint64_t position() const = 0;
  virtual void seek(uint64_t position) = 0;

  // Reads up to data.size() bytes at the position; fewer only at the end of the stream.
  [[nodiscard]] virtual size_t read(std::span<std::byte> data) = 0;
  // Writes at the position and returns how many bytes were stored (fewer: disk full).
  [[nodiscard]] virtual size_t write(std::span<const std::byte> data) = 0;
  // Sets the length; the position is kept.
  virtual void setSize(uint64_t size) = 0;
  virtual void flush() {}

  // Reads exactly data.size() bytes or raises EReadError ("Stream read error").
  void readExact(std::span<std::byte> data);
  // Writes all bytes or raises EWriteError.
  void writeAll(std::span<const std::byte> data);
};

// A stream over bytes in memory, for tests, fuzzers and small bodies.
class MemoryStream final : public Stream {
public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::byte> bytes) : bytes_(std::move(bytes)) {}
  explicit MemoryStream(std::string_view bytes);

  [[nodiscard]] uint64_t size() const override { return bytes_.size(); }
  [[nodiscard]] uint64_t position() const override { return position_; }
  void seek(uint64_t position) override { position_ = position; }
  [[nodiscard]] size_t read(std::span<std::byte> data) override;
  [[nodiscard]] size_t write(std::span<const std::byte> data) override;
  void setSize(uint64_t size) override;

  [[nodiscard]] const std::vector<std::byte>& bytes() const noexcept { return bytes_; }
  [[nodiscard]] std::string text() const;

private:
  std::vector<std::byte> bytes_;
  uint64_t position_ = 0;
};

// Views of a text or a byte vector as bytes, for the calls above.
[[nodiscard]] inline std::span<const std::byte> asBytes(std::string_view text) noexcept {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

} // namespace vakdune
