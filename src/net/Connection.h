#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vakdune::net {

// A numeric address and a port, as the connection's two ends report them.
struct Endpoint {
  std::string address; // numeric, e.g. "127.0.0.1"
  uint16_t port = 0;

  bool operator==(const Endpoint&) const = default;
};

// A time limit in milliseconds; zero means none.
using TimeLimit = std::chrono::milliseconds;
inline constexpr TimeLimit kNoTimeLimit{0};

// A two-way byte connection. The clients speak through this interface, so tests and
// fuzzers can hand them a scripted peer in memory instead of a socket.
class Connection {
public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  virtual ~Connection() = default;

  // Sends every byte or raises ESocketError.
  virtual void sendAll(std::span<const std::byte> data) = 0;
  // Receives up to data.size() bytes, waiting at most `limit` for the first of them.
  // Returns 0 when the peer has closed the connection in order. Raises EReadTimeout
  // when the limit passes, ESocketError when the connection fails.
  [[nodiscard]] virtual size_t receive(std::span<std::byte> data, TimeLimit limit) = 0;
  // Closes the connection; closing a closed connection does nothing.
  virtual void close() noexcept = 0;
  [[nodiscard]] virtual bool isOpen() const noexcept = 0;

  [[nodiscard]] virtual Endpoint localAddress() const = 0;
  [[nodiscard]] virtual Endpoint peerAddress() const = 0;
  // True for a connection secured by TLS (see TransportSecurity).
  [[nodiscard]] virtual bool isSecure() const noexcept { return false; }

  void sendText(std::string_view text) {
    sendAll({reinterpret_cast<const std::byte*>(text.data()), text.size()});
  }
};

} // namespace vakdune::net
