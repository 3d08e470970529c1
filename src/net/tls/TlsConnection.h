#pragma once

#include "net/Connection.h"
#include "net/tls/OpenSslHandles.h"

#include <exception>
#include <memory>

namespace vakdune::net::tls {

// A TLS client connection over another connection (a socket, as a rule). OpenSSL reads
// and writes through the inner connection, so its time limits and socket errors stay
// those of the plain connection.
class TlsConnection final : public Connection {
public:
  // Takes the inner connection and an SSL object prepared for it (verification, host,
  // SNI, session); handshake() then runs the handshake.
  TlsConnection(std::unique_ptr<Connection> inner, SslPtr ssl);
  ~TlsConnection() override;

  // Raises ETlsError with the cause, or the inner connection's error.
  void handshake(TimeLimit limit);

  void sendAll(std::span<const std::byte> data) override;
  // 0 once the server has ended the TLS stream with close_notify. A stream that ends
  // without it was cut short, perhaps by someone on the path: that raises ETlsError.
  [[nodiscard]] size_t receive(std::span<std::byte> data, TimeLimit limit) override;
  // Sends close_notify when the stream is intact, then closes the inner connection.
  void close() noexcept override;
  [[nodiscard]] bool isOpen() const noexcept override { return inner_->isOpen(); }
  [[nodiscard]] Endpoint localAddress() const override { return inner_->localAddress(); }
  [[nodiscard]] Endpoint peerAddress() const override { return inner_->peerAddress(); }
  [[nodiscard]] bool isSecure() const noexcept override { return true; }

  // The session to resume on another connection to the same server; null before the
  // handshake.
  [[nodiscard]] SslSessionPtr session() const;
  // True when the handshake resumed an earlier session instead of a full one.
  [[nodiscard]] bool resumedSession() const noexcept;

  // The BIO's side: the inner connection's reads and writes, with any error kept for
  // the OpenSSL call that caused it to raise once it has returned.
  int readForOpenSsl(char* out, int size) noexcept;
  int writeForOpenSsl(const char* in, int size) noexcept;

private:
  // After a failed OpenSSL call: raises the inner connection's error when one caused it.
  void rethrowInnerError();

  std::unique_ptr<Connection> inner_;
  SslPtr ssl_;
  TimeLimit limit_ = kNoTimeLimit; // of the read in progress
  std::exception_ptr innerError_;
  bool intact_ = false;        // handshake done and no failure since: close_notify may go
  bool closeNotified_ = false; // the server's close_notify arrived
};

} // namespace vakdune::net::tls
