/*
 * Holds one connection and a fixed buffer of kBlockSize bytes in which begin_ to end_ are received
 * but not yet consumed. Readers look at buffered(), call consume, and ask receiveMore for more; a
 * receive of zero bytes marks the peer closed, so exhausted turns true once the buffer is also
 * empty.
 */
#include "net/HttpChannel.h"

#include <algorithm>
#include <cstring>

namespace vakdune::net {

void HttpChannel::attach(std::unique_ptr<Connection> connection, std::string host, uint16_t port) {
  connection_ = std::move(connection);
  host_ = std::move(host);
  port_ = port;
  peerClosed_ = false;
  begin_ = end_ = 0;
}

bool HttpChannel::isOpen() const noexcept {
  return !exhausted();
}

bool HttpChannel::exhausted() const noexcept {
  return buffered().empty() && (peerClosed_ || !connection_ || !connection_->isOpen());
}

bool HttpChannel::serves(const std::string& host, uint16_t port) const {
  return host_ == host && port_ == port;
}

void HttpChannel::send(const std::string& bytes) {
  connection_->sendText(bytes);
}

std::span<const std::byte> HttpChannel::buffered() const noexcept {
  return std::span<const std::byte>(buffer_).subspan(begin_, end_ - begin_);
}

size_t HttpChannel::receiveMore(TimeLimit limit, size_t most) {
  if (!connection_ || !connection_->isOpen() || peerClosed_) {
    return 0;
  }
  // An empty window is rewound to the start so the whole block is free again.
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (end_ == buffer_.size()) {
    // Unconsumed bytes move to the front only when the tail is full: with begin_ 30000 and end_
    // 32768, 2768 bytes move and 30000 bytes of room open.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const size_t room = std::min(buffer_.size() - end_, most);
  if (room == 0) {
    return 0; // the readers consume what they were given before asking for more
  }
  const size_t received = connection_->receive(std::span(buffer_).subspan(end_, room), limit);
  // A zero-byte receive is taken as the peer's close, after which receiveMore stops receiving.
  if (received == 0) {
    peerClosed_ = true;
  }
  end_ += received;
  return received;
}

} // namespace vakdune::net
