/*
 * Opens a client connection. A numeric host is used as it stands, while a name is resolved and its
 * addresses are ordered by interleaveFamilies. connectFirstOf then races them, with status texts
 * passed to the report callback along the way. Closing likewise puts two status texts around
 * Channel::close.
 */
#include "net/ClientConnection.h"

#include "net/ConnectionRace.h"
#include "net/NetErrors.h"
#include "net/NetTexts.h"
#include "net/Socket.h"

namespace vakdune::net {

std::string withoutBrackets(const std::string& host) {
  // Only a string that both starts with '[' and ends with ']' loses them, so "[::1" comes back
  // unchanged.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

std::unique_ptr<Connection> connectWithStatus(const std::string& host, uint16_t port,
                                              TimeLimit connectTimeout,
                                              const StatusReport& report) {
  return connectWithStatusUsing(Socket::resolve, host, port, connectTimeout, report);
}

std::unique_ptr<Connection> connectWithStatusUsing(const Resolver& resolve, const std::string& host,
                                                   uint16_t port, TimeLimit connectTimeout,
                                                   const StatusReport& report) {
  const std::string name = withoutBrackets(host);
  std::vector<Endpoint> peers;
  // A literal address skips resolving, so no "Resolving" status is reported and the peer list
  // holds just that one entry.
  if (Socket::isNumericAddress(name)) {
    peers.push_back({name, port});
  } else {
    report(hsResolving, texts::withValue(texts::kResolving, host));
    peers = interleaveFamilies(resolve(name, port));
  }
  auto connection = std::make_unique<Socket>(
      connectFirstOf(peers, connectTimeout, [&report](const Endpoint& peer) {
        report(hsConnecting, texts::withValue(texts::kConnecting, peer.address));
      }));
  // Reached only when connectFirstOf returns a socket. A failed race throws past this line, so
  // "Connected." is not reported then.
  report(hsConnected, std::string(texts::kConnected));
  return connection;
}

void disconnectWithStatus(Channel& channel, const StatusReport& report) {
  report(hsDisconnecting, std::string(texts::kDisconnecting));
  channel.close();
  report(hsDisconnected, std::string(texts::kDisconnected));
}

} // namespace vakdune::net
