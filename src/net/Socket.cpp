#include "net/Socket.h"

#include "net/ConnectionRace.h"
#include "net/NetErrors.h"
#include "net/WaitCancellation.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace vakdune::net {

namespace {

// A numeric address of either family in the form the socket calls take.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  [[nodiscard]] const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  [[nodiscard]] int family() const { return storage.ss_family; }
};

SocketAddress toSockaddr(const Endpoint& endpoint) {
  SocketAddress address;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
  if (::inet_pton(AF_INET, endpoint.address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(endpoint.port);
    address.length = sizeof(sockaddr_in);
    return address;
  }
  address.storage = {};
  if (::inet_pton(AF_INET6, endpoint.address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(endpoint.port);
    address.length = sizeof(sockaddr_in6);
    return address;
  }
  throw ESocketError(kWsaHostNotFound);
}

Endpoint fromSockaddr(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return {text, ntohs(v6->sin6_port)};
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
  ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
  return {text, ntohs(v4->sin_port)};
}

int newTcpSocket(int family) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throwSocketError(errno);
  }
  return fd;
}

void setNonBlocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (flags < 0 || ::fcntl(fd, F_SETFL, wanted) < 0) {
    throwSocketError(errno);
  }
}

// One end of a connected socket, as getsockname() or getpeername() reports it.
Endpoint endOf(int fd, int (*query)(int, sockaddr*, socklen_t*)) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (query(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throwSocketError(errno);
  }
  return fromSockaddr(reinterpret_cast<const sockaddr*>(&address));
}

} // namespace

Socket::Socket(Socket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), receiveLimit_(other.receiveLimit_) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    receiveLimit_ = other.receiveLimit_;
  }
  return *this;
}

Socket::~Socket() {
  close();
}

bool Socket::isNumericAddress(const std::string& host) {
  in6_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

std::vector<Endpoint> Socket::resolve(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0) {
    throw ESocketError(socketErrorFromResolver(result));
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  std::vector<Endpoint> endpoints;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) {
      continue;
    }
    Endpoint endpoint = fromSockaddr(entry->ai_addr);
    endpoint.port = port;
    if (std::find(endpoints.begin(), endpoints.end(), endpoint) == endpoints.end()) {
      endpoints.push_back(std::move(endpoint));
    }
  }
  if (endpoints.empty()) {
    throw ESocketError(kWsaHostNotFound);
  }
  return endpoints;
}

Socket Socket::connect(const Endpoint& peer, TimeLimit limit) {
  return connectFirstOf({peer}, limit);
}

Socket Socket::beginConnect(const Endpoint& peer) {
  const SocketAddress address = toSockaddr(peer);
  Socket socket(newTcpSocket(address.family()));
  setNonBlocking(socket.fd_, true);
  if (::connect(socket.fd_, address.get(), address.length) != 0 && errno != EINPROGRESS &&
      errno != EINTR) {
    throwSocketError(errno);
  }
  return socket;
}

void Socket::finishConnect() {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(requireOpen(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    throwSocketError(errno);
  }
  if (error != 0) {
    throwSocketError(error);
  }
  setNonBlocking(fd_, false);
}

Socket Socket::listen(const Endpoint& local, int backlog) {
  const SocketAddress address = toSockaddr(local);
  Socket socket(newTcpSocket(address.family()));
  if (::bind(socket.fd_, address.get(), address.length) != 0 ||
      ::listen(socket.fd_, backlog) != 0) {
    throwSocketError(errno);
  }
  return socket;
}

Socket Socket::accept(TimeLimit limit) {
  const int fd = requireOpen();
  if (!waitFor(POLLIN, limit)) {
    throw EReadTimeout();
  }
  for (;;) {
    const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0) {
      return Socket(accepted);
    }
    if (errno != EINTR && errno != ECONNABORTED) {
      throwSocketError(errno);
    }
  }
}

void Socket::sendAll(std::span<const std::byte> data) {
  const int fd = requireOpen();
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) {
        continue;
      }
      throwSocketError(errno);
    }
    data = data.subspan(static_cast<size_t>(sent));
  }
}

size_t Socket::receive(std::span<std::byte> data, TimeLimit limit) {
  const int fd = requireOpen();
  // A cancellable wait polls before it reads; otherwise the limit in the socket does.
  const bool cancellable = CancellableWaits::current() != nullptr;
  if (cancellable && !waitFor(POLLIN, limit)) {
    throw EReadTimeout();
  }
  applyReceiveLimit(cancellable ? kNoTimeLimit : limit);
  for (;;) {
    const ssize_t received = ::recv(fd, data.data(), data.size(), 0);
    if (received >= 0) {
      return static_cast<size_t>(received);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      throw EReadTimeout();
    }
    if (errno != EINTR) {
      throwSocketError(errno);
    }
  }
}

// The limit lives in the socket (SO_RCVTIMEO), so a read costs one call, and it is set
// only when it changes.
void Socket::applyReceiveLimit(TimeLimit limit) {
  if (limit == receiveLimit_) {
    return;
  }
  const auto milliseconds = std::max<int64_t>(limit.count(), 0);
  timeval wait{};
  wait.tv_sec = static_cast<time_t>(milliseconds / 1000);
  wait.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
    throwSocketError(errno);
  }
  receiveLimit_ = limit;
}

void Socket::close() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Endpoint Socket::localAddress() const {
  return endOf(requireOpen(), ::getsockname);
}

Endpoint Socket::peerAddress() const {
  return endOf(requireOpen(), ::getpeername);
}

bool Socket::waitFor(short events, TimeLimit limit) const {
  pollfd entry{fd_, events, 0};
  return pollCancellable({&entry, 1}, limit) > 0;
}

int Socket::requireOpen() const {
  if (fd_ < 0) {
    throw ESocketError(kWsaNotSocket);
  }
  return fd_;
}

} // namespace vakdune::net
