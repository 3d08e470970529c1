#pragma once

#include "net/Channel.h"
#include "net/Connection.h"
#include "net/NetEvents.h"

#include <functional>
#include <memory>
#include <string>

namespace vakdune::net {

// Opens a client's connection to host and port. The clients hold one of these so that
// tests can put a scripted peer in place of the network.
using Connector = std::function<std::unique_ptr<Connection>(
    const std::string& host, uint16_t port, TimeLimit connectTimeout, const StatusReport& report)>;

// Resolves the host ("Resolving hostname %s.", only for a host name), connects to each
// of its addresses in turn ("Connecting to %s." with the numeric address) within the
// limit, and reports "Connected.". Raises the socket error of the last attempt.
[[nodiscard]] std::unique_ptr<Connection> connectWithStatus(const std::string& host, uint16_t port,
                                                            TimeLimit connectTimeout,
                                                            const StatusReport& report);

// How both clients close their connection: "Disconnecting.", the close, "Disconnected.".
// The two texts come also when no connection is open, as the components always said them.
void disconnectWithStatus(Channel& channel, const StatusReport& report);

} // namespace vakdune::net
