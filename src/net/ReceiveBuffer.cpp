#include "net/ReceiveBuffer.h"

#include <algorithm>
#include <cstring>

namespace vakdune::net {

void ReceiveBuffer::attach(Connection* connection) noexcept {
  connection_ = connection;
  peerClosed_ = false;
  begin_ = end_ = 0;
}

std::span<const std::byte> ReceiveBuffer::buffered() const noexcept {
  return std::span<const std::byte>(bytes_).subspan(begin_, end_ - begin_);
}

bool ReceiveBuffer::connectionOpen() const noexcept {
  return connection_ != nullptr && connection_->isOpen();
}

bool ReceiveBuffer::exhausted() const noexcept {
  return buffered().empty() && (peerClosed_ || connection_ == nullptr || !connection_->isOpen());
}

size_t ReceiveBuffer::receiveMore(TimeLimit limit, size_t most) {
  if (connection_ == nullptr || !connection_->isOpen() || peerClosed_) {
    return 0;
  }
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (end_ == bytes_.size()) {
    std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const size_t room = std::min(bytes_.size() - end_, most);
  if (room == 0) {
    return 0; // the readers consume what they were given before asking for more
  }
  const size_t received = connection_->receive(std::span(bytes_).subspan(end_, room), limit);
  if (received == 0) {
    peerClosed_ = true;
  }
  end_ += received;
  return received;
}

} // namespace vakdune::net
