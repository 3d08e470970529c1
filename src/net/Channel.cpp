/*
 * Owns the channel's one connection and keeps its ReceiveBuffer pointed at it. Attach, upgrade and
 * close each repoint the buffer. Every call that needs the connection goes through connection(),
 * which raises ESocketError(kWsaNotSocket) when none is held.
 */
#include "net/Channel.h"

#include "net/NetErrors.h"

namespace vakdune::net {

void Channel::attach(std::unique_ptr<Connection> connection, std::string host, uint16_t port) {
  connection_ = std::move(connection);
  input_.attach(connection_.get());
  host_ = std::move(host);
  port_ = port;
}

void Channel::close() noexcept {
  // The buffer is detached first, so it never points at the connection that is about to be closed
  // and destroyed.
  input_.attach(nullptr);
  if (connection_) {
    connection_->close();
    connection_.reset();
  }
}

bool Channel::serves(const std::string& host, uint16_t port, bool secure) const {
  return host_ == host && port_ == port && connection_ != nullptr &&
         connection_->isSecure() == secure;
}

void Channel::upgrade(
    const std::function<std::unique_ptr<Connection>(std::unique_ptr<Connection>)>& upgrade) {
  // Detaching before the connection moves out keeps the buffer off a connection being wrapped. If
  // `upgrade` throws, the channel is left holding no connection and the buffer holds none either.
  input_.attach(nullptr);
  std::unique_ptr<Connection> plain = std::move(connection_);
  if (!plain) {
    throw ESocketError(kWsaNotSocket);
  }
  connection_ = upgrade(std::move(plain));
  input_.attach(connection_.get());
}

Connection& Channel::connection() const {
  if (!connection_) {
    throw ESocketError(kWsaNotSocket);
  }
  return *connection_;
}

void Channel::send(std::string_view bytes) {
  connection().sendText(bytes);
}

Endpoint Channel::localAddress() const {
  return connection().localAddress();
}

Endpoint Channel::peerAddress() const {
  return connection().peerAddress();
}

} // namespace vakdune::net
