#pragma once

#include "net/Channel.h"
#include "net/Connection.h"
#include "net/NetEvents.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vakdune::net {

// Opens a client's connection to host and port. The clients hold one of these so that
// tests can put a scripted peer in place of the network.
using Connector = std::function<std::unique_ptr<Connection>(
    const std::string& host, uint16_t port, TimeLimit connectTimeout, const StatusReport& report)>;

// Turns a host name into its addresses; Socket::resolve unless a test stands in.
using Resolver = std::function<std::vector<Endpoint>(const std::string& host, uint16_t port)>;

// The host without the brackets of an IPv6 literal ("[::1]" gives "::1").
[[nodiscard]] std::string withoutBrackets(const std::string& host);

// Resolves the host ("Resolving hostname %s.", only for a host name), tries its
// addresses with IPv6 and IPv4 taking turns, each given a short head start before the
// next joins ("Connecting to %s." with the numeric address, for each), each within the
// limit, and reports "Connected.". Raises the socket error of the attempt that failed
// last. A host may be an IPv6 literal in brackets.
[[nodiscard]] std::unique_ptr<Connection> connectWithStatus(const std::string& host, uint16_t port,
                                                            TimeLimit connectTimeout,
                                                            const StatusReport& report);
// The same with the given resolver.
[[nodiscard]] std::unique_ptr<Connection>
connectWithStatusUsing(const Resolver& resolve, const std::string& host, uint16_t port,
                       TimeLimit connectTimeout, const StatusReport& report);

// How both clients close their connection: "Disconnecting.", the close, "Disconnected.".
// The two texts come also when no connection is open, as the components always said them.
void disconnectWithStatus(Channel& channel, const StatusReport& report);

} // namespace vakdune::net
