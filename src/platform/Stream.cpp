/*
 * Stream's readExact and writeAll turn short reads and writes into errors on top of the virtual
 * read and write. MemoryStream keeps its bytes in a vector, with a position that may lie past the
 * end.
 */
#include "platform/Stream.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cstring>

namespace vakdune {

void Stream::readExact(std::span<std::byte> data) {
  size_t done = 0;
  while (done < data.size()) {
    // read may return fewer bytes than asked, so it loops; 0 means the end came first.
    const size_t n = read(data.subspan(done));
    if (n == 0) {
      throw EReadError();
    }
    done += n;
  }
}

void Stream::writeAll(std::span<const std::byte> data) {
  if (write(data) != data.size()) {
    throw EWriteError();
  }
}

MemoryStream::MemoryStream(std::string_view bytes) {
  const auto view = asBytes(bytes);
  bytes_.assign(view.begin(), view.end());
}

size_t MemoryStream::read(std::span<std::byte> data) {
  // A seek or setSize can leave the position past the end; reading there returns 0.
  if (position_ >= bytes_.size()) {
    return 0;
  }
  const size_t n = std::min<uint64_t>(data.size(), bytes_.size() - position_);
  std::memcpy(data.data(), bytes_.data() + position_, n);
  position_ += n;
  return n;
}

size_t MemoryStream::write(std::span<const std::byte> data) {
  const uint64_t end = position_ + data.size();
  // Writing past the end grows the vector, and any gap is zero-filled: with 4 bytes, seek(10) and
  // a 2-byte write give 12 bytes, and bytes 4 to 9 are zero.
  if (end > bytes_.size()) {
    bytes_.resize(end);
  }
  std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<ptrdiff_t>(position_));
  position_ = end;
  return data.size();
}

void MemoryStream::setSize(uint64_t size) {
  bytes_.resize(size);
}

std::string MemoryStream::text() const {
  return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
}

} // namespace vakdune
