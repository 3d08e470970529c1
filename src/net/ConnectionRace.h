#pragma once

#include "net/Connection.h"

#include <functional>
#include <vector>

namespace vakdune::net {

class Socket;

// How long an attempt runs alone before the next address is tried beside it.
inline constexpr TimeLimit kConnectHeadStart{250};

// The addresses in the order they are tried: IPv6 and IPv4 taking turns, beginning with
// the family of the first address, each family in the resolver's order.
[[nodiscard]] std::vector<Endpoint> interleaveFamilies(const std::vector<Endpoint>& peers);

// Connects to the first of the peers that answers. The attempts start in the given
// order, each once the one before has had its head start or has failed, and run side by
// side; each has the limit of its own (zero: none). The first that connects wins and the
// others are dropped. When every attempt fails, the error of the one that failed last is
// raised. onAttempt hears of every attempt as it starts.
[[nodiscard]] Socket connectFirstOf(const std::vector<Endpoint>& peers, TimeLimit limit,
                                    const std::function<void(const Endpoint&)>& onAttempt = {},
                                    TimeLimit headStart = kConnectHeadStart);

} // namespace vakdune::net
