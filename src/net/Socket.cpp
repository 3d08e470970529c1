#include "net/Socket.h"

#include "net/NetErrors.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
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

sockaddr_in toSockaddr(const Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  if (::inet_pton(AF_INET, endpoint.address.c_str(), &address.sin_addr) != 1) {
    throw ESocketError(kWsaHostNotFound);
  }
  return address;
}

Endpoint fromSockaddr(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return {text, ntohs(address.sin_port)};
}

int newTcpSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (query(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throwSocketError(errno);
  }
  return fromSockaddr(address);
}

int pollTimeout(TimeLimit limit) {
  return limit.count() > 0 ? static_cast<int>(limit.count()) : -1;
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
  in_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

std::vector<Endpoint> Socket::resolve(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0) {
    throw ESocketError(socketErrorFromResolver(result));
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  std::vector<Endpoint> endpoints;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    Endpoint endpoint = fromSockaddr(*reinterpret_cast<const sockaddr_in*>(entry->ai_addr));
    endpoint.port = port;
    endpoints.push_back(std::move(endpoint));
  }
  if (endpoints.empty()) {
    throw ESocketError(kWsaHostNotFound);
  }
  return endpoints;
}

Socket Socket::connect(const Endpoint& peer, TimeLimit limit) {
  const sockaddr_in address = toSockaddr(peer);
  Socket socket(newTcpSocket());
  const bool limited = limit.count() > 0;
  if (limited) {
    setNonBlocking(socket.fd_, true);
  }
  if (::connect(socket.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      throwSocketError(errno);
    }
    if (!socket.waitFor(POLLOUT, limit)) {
      throw ESocketError(kWsaTimedOut);
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      throwSocketError(errno);
    }
    if (error != 0) {
      throwSocketError(error);
    }
  }
  if (limited) {
    setNonBlocking(socket.fd_, false);
  }
  return socket;
}

Socket Socket::listen(const Endpoint& local, int backlog) {
  const sockaddr_in address = toSockaddr(local);
  Socket socket(newTcpSocket());
  if (::bind(socket.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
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
  applyReceiveLimit(limit);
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
  for (;;) {
    const int ready = ::poll(&entry, 1, pollTimeout(limit));
    if (ready > 0) {
      return true;
    }
    if (ready == 0) {
      return false;
    }
    if (errno != EINTR) {
      throwSocketError(errno);
    }
  }
}

int Socket::requireOpen() const {
  if (fd_ < 0) {
    throw ESocketError(kWsaNotSocket);
  }
  return fd_;
}

} // namespace vakdune::net
