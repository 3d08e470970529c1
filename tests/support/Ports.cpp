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

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool connectsTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  const sockaddr_in address = loopback(port);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

} // namespace

uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

namespace {

// Asks `ready` every 20 ms until it gives a value or the limit passes; stops early when
// the server process has ended.
template <typename Ready>
auto pollUntil(std::chrono::milliseconds limit, ChildProcess* server, Ready ready)
    -> decltype(ready()) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto value = ready()) {
      return value;
    }
    if (server != nullptr && !server->running()) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

} // namespace

bool waitUntilAccepting(uint16_t port, std::chrono::milliseconds limit, ChildProcess* server) {
  return pollUntil(limit, server, [port] { return connectsTo(port); });
}

std::optional<uint16_t> waitForPortFile(const std::string& path, std::chrono::milliseconds limit,
                                        ChildProcess* server) {
  return pollUntil(limit, server, [&path]() -> std::optional<uint16_t> {
    if (!std::filesystem::exists(path)) {
      return std::nullopt;
    }
    const std::string text = readFile(path);
    if (text.empty() || text.back() != '\n') {
      return std::nullopt;
    }
    return static_cast<uint16_t>(std::stoi(text));
  });
}

} // namespace vakdune::test
