#pragma once

#include "net/Connection.h"

#include <string>
#include <vector>

namespace vakdune::net {

// A blocking TCP socket over IPv4 or IPv6, closed when the object goes. Its waits answer
// to the thread's wait cancellation (WaitCancellation.h). A Windows port backs the same
// class with Winsock.
class Socket final : public Connection {
public:
  Socket() = default; // closed
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  ~Socket() override;

  // True for a numeric IPv4 or IPv6 address (without brackets), which needs no resolving.
  [[nodiscard]] static bool isNumericAddress(const std::string& host);
  // The IPv4 and IPv6 addresses of a host name or numeric address, in the resolver's
  // order. Raises ESocketError (11001 "Host not found." as a rule).
  [[nodiscard]] static std::vector<Endpoint> resolve(const std::string& host, uint16_t port);
  // Connects to a numeric address. A connect that outlasts the limit raises
  // ESocketError 10060 "Connection timed out.".
  [[nodiscard]] static Socket connect(const Endpoint& peer, TimeLimit limit);
  // Listens on a numeric address; port 0 lets the system choose.
  [[nodiscard]] static Socket listen(const Endpoint& local, int backlog);

  // A connect in two halves, for racing several: begin() starts it without waiting;
  // once descriptor() polls writable, finish() raises the connect's error or makes the
  // socket blocking again.
  [[nodiscard]] static Socket beginConnect(const Endpoint& peer);
  void finishConnect();
  [[nodiscard]] int descriptor() const noexcept { return fd_; }

  // Takes the next incoming connection of a listening socket; raises EReadTimeout when
  // none comes within the limit.
  [[nodiscard]] Socket accept(TimeLimit limit);

  void sendAll(std::span<const std::byte> data) override;
  [[nodiscard]] size_t receive(std::span<std::byte> data, TimeLimit limit) override;
  void close() noexcept override;
  [[nodiscard]] bool isOpen() const noexcept override { return fd_ >= 0; }
  [[nodiscard]] Endpoint localAddress() const override;
  [[nodiscard]] Endpoint peerAddress() const override;

private:
  explicit Socket(int fd) noexcept : fd_(fd) {}
  // Waits until the socket is readable (POLLIN) or writable; false when the limit passed.
  [[nodiscard]] bool waitFor(short events, TimeLimit limit) const;
  [[nodiscard]] int requireOpen() const;
  void applyReceiveLimit(TimeLimit limit);

  int fd_ = -1;
  TimeLimit receiveLimit_ = kNoTimeLimit; // as set in the socket
};

} // namespace vakdune::net
