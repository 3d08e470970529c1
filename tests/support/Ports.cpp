/*
 * Loopback socket helpers for test servers: picking a free port, writing a host and port as an
 * authority, and polling until a server is ready. loopback builds the socket address that
 * freeLoopbackPort and connectsTo use. waitUntilAccepting and waitForPortFile share pollUntil,
 * which repeats a readiness check every 20 ms and gives up early when the given ChildProcess has
 * ended.
 */
#include "support/Ports.h"

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vakdune::test {

namespace {

// 127.0.0.1 or ::1 and a port, in the form the socket calls take.
struct LoopbackAddress {
  // Large enough for either family and zeroed, so fields loopback leaves unset are zero.
  sockaddr_storage storage{};
  socklen_t length = 0;
  [[nodiscard]] sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  [[nodiscard]] int family() const { return storage.ss_family; }
  [[nodiscard]] uint16_t port() const {
    return ntohs(family() == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port
                                      : reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  }
};

LoopbackAddress loopback(const std::string& host, uint16_t port) {
  LoopbackAddress address;
  if (host == "::1") {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    v6->sin6_addr = in6addr_loopback;
    address.length = sizeof(sockaddr_in6);
    return address;
  }
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(port);
  v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.length = sizeof(sockaddr_in);
  return address;
}

bool connectsTo(const std::string& host, uint16_t port) {
  LoopbackAddress address = loopback(host, port);
  const int fd = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  // A completed connect means something is listening; the socket is closed either way.
  const bool connected = ::connect(fd, address.get(), address.length) == 0;
  ::close(fd);
  return connected;
}

} // namespace

uint16_t freeLoopbackPort(const std::string& host) {
  // Port 0 lets the kernel choose; getsockname then reads the chosen port back into the same
  // storage.
  LoopbackAddress address = loopback(host, 0);
  const int fd = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t length = address.length;
  if (fd < 0 || ::bind(fd, address.get(), address.length) != 0 ||
      ::getsockname(fd, address.get(), &length) != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  // The socket is already closed, so the port is free again but may be taken before the caller
  // binds it, which is why callers retry.
  return address.port();
}

namespace {

// Asks `ready` every 20 ms until it gives a value or the limit passes; stops early when
// the server process has ended.
template <typename Ready>
auto pollUntil(std::chrono::milliseconds limit, ChildProcess* server, Ready ready)
    -> decltype(ready()) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Works for both bool and optional results: the first true value ends the wait.
    if (auto value = ready()) {
      return value;
    }
    // The readiness check runs before this test, so a server that answered just before exiting
    // still counts as ready.
    if (server != nullptr && !server->running()) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A value-initialized result: false for a bool, nullopt for an optional.
  return {};
}

} // namespace

std::string loopbackAuthority(const std::string& host, uint16_t port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool waitUntilAccepting(uint16_t port, std::chrono::milliseconds limit, ChildProcess* server,
                        const std::string& host) {
  return pollUntil(limit, server, [&host, port] { return connectsTo(host, port); });
}

std::optional<uint16_t> waitForPortFile(const std::string& path, std::chrono::milliseconds limit,
                                        ChildProcess* server) {
  return pollUntil(limit, server, [&path]() -> std::optional<uint16_t> {
    if (!std::filesystem::exists(path)) {
      return std::nullopt;
    }
    const std::string text = readFile(path);
    // Text without a final newline counts as not yet written, so a half-written file is not read
    // as a port.
    if (text.empty() || text.back() != '\n') {
      return std::nullopt;
    }
    // For "43125\n" this returns 43125; text that does not start with a number makes stoi throw
    // out of the wait.
    return static_cast<uint16_t>(std::stoi(text));
  });
}

} // namespace vakdune::test
