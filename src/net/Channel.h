#pragma once

#include "net/Connection.h"
#include "net/ReceiveBuffer.h"

#include <cstdint>
#include <functional>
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
  // The connection goes to host:port, secured by TLS or not as asked.
  [[nodiscard]] bool serves(const std::string& host, uint16_t port, bool secure = false) const;

  // Replaces the held connection by what `upgrade` makes of it (a TLS connection over
  // it). Bytes the peer sent ahead of the upgrade are dropped: they came unprotected.
  void
  upgrade(const std::function<std::unique_ptr<Connection>(std::unique_ptr<Connection>)>& upgrade);
  // The held connection, for a secured data connection that resumes its session.
  [[nodiscard]] const Connection* connectionHeld() const noexcept { return connection_.get(); }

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
