#pragma once

#include "net/Connection.h"
#include "net/ReceiveBuffer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vakdune::net {

// A client's connection to one server, owned here, with the bytes received on it and not
// yet consumed. Both clients hold their connection in one: the FTP client its control
// connection, the HTTP client the connection it keeps between requests.
class Channel {
public:
  // Takes over a fresh connection to host:port; earlier unconsumed bytes are dropped.
  void attach(std::unique_ptr<Connection> connection, std::string host, uint16_t port);
  // Closes the connection and forgets it, with whatever it had buffered.
  void close() noexcept;

  // A connection is held (it may have been closed under the program's feet since).
  [[nodiscard]] bool holdsConnection() const noexcept { return connection_ != nullptr; }
  // A connection is held, not closed by the program, and the peer has not been seen
  // closing it with nothing left to read.
  [[nodiscard]] bool isOpen() const noexcept { return !input_.exhausted(); }
  [[nodiscard]] bool serves(const std::string& host, uint16_t port) const;

  // Sends every byte or raises ESocketError; ESocketError 10038 when no connection is held.
  void send(std::string_view bytes);
  [[nodiscard]] Endpoint localAddress() const;
  [[nodiscard]] Endpoint peerAddress() const;

  [[nodiscard]] ReceiveBuffer& input() noexcept { return input_; }

private:
  [[nodiscard]] Connection& connection() const;

  std::unique_ptr<Connection> connection_;
  ReceiveBuffer input_;
  std::string host_;
  uint16_t port_ = 0;
};

} // namespace vakdune::net
