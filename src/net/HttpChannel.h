#pragma once

#include "net/Connection.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vakdune::net {

// The connection to one server together with the bytes received on it and not yet
// consumed. Answers are read through it block by block: one receive fills at most one
// block of 32,768 bytes, which the readers then consume.
class HttpChannel {
public:
  static constexpr size_t kBlockSize = 32768;

  HttpChannel() : buffer_(kBlockSize) {}

  // Takes over a fresh connection to host:port; earlier unconsumed bytes are dropped.
  void attach(std::unique_ptr<Connection> connection, std::string host, uint16_t port);
  // The slot of the connection, for closing it with its status texts.
  [[nodiscard]] std::unique_ptr<Connection>& connection() noexcept { return connection_; }

  // A connection is held, not closed by the program, and the peer has not been seen
  // closing it with nothing left to read.
  [[nodiscard]] bool isOpen() const noexcept;
  [[nodiscard]] bool serves(const std::string& host, uint16_t port) const;
  // The peer closed the connection, as a receive has seen.
  [[nodiscard]] bool peerClosed() const noexcept { return peerClosed_; }
  // No byte is buffered and none will come: the peer's close has been seen, by a
  // receive or by the transport itself.
  [[nodiscard]] bool exhausted() const noexcept;

  void send(const std::string& bytes);
  // Forgets unconsumed bytes, once the connection they came from is gone.
  void dropBuffered() noexcept { begin_ = end_ = 0; }

  [[nodiscard]] std::span<const std::byte> buffered() const noexcept;
  void consume(size_t count) noexcept { begin_ += count; }
  // One receive of at most `most` bytes (never more than a block) behind the buffered
  // bytes. Returns how many arrived; 0 when the peer has closed or no connection is held.
  size_t receiveMore(TimeLimit limit, size_t most = kBlockSize);

private:
  std::unique_ptr<Connection> connection_;
  std::string host_;
  uint16_t port_ = 0;
  bool peerClosed_ = false;
  std::vector<std::byte> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

} // namespace vakdune::net
