#include "net/ClientConnection.h"

#include "net/NetErrors.h"
#include "net/NetTexts.h"
#include "net/Socket.h"

#include <exception>

namespace vakdune::net {

std::unique_ptr<Connection> connectWithStatus(const std::string& host, uint16_t port,
                                              TimeLimit connectTimeout,
                                              const StatusReport& report) {
  std::vector<Endpoint> peers;
  if (Socket::isNumericAddress(host)) {
    peers.push_back({host, port});
  } else {
    report(hsResolving, texts::withValue(texts::kResolving, host));
    peers = Socket::resolve(host, port);
  }
  std::exception_ptr lastError;
  for (const Endpoint& peer : peers) {
    report(hsConnecting, texts::withValue(texts::kConnecting, peer.address));
    try {
      auto connection = std::make_unique<Socket>(Socket::connect(peer, connectTimeout));
      report(hsConnected, std::string(texts::kConnected));
      return connection;
    } catch (const ESocketError&) {
      lastError = std::current_exception();
    }
  }
  std::rethrow_exception(lastError);
}

void disconnectWithStatus(Channel& channel, const StatusReport& report) {
  report(hsDisconnecting, std::string(texts::kDisconnecting));
  channel.close();
  report(hsDisconnected, std::string(texts::kDisconnected));
}

} // namespace vakdune::net
