#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vakdune::test {

class ChildProcess;

// A TCP port on the loopback address (127.0.0.1 or ::1) that was free a moment ago (the
// system's choice).
[[nodiscard]] uint16_t freeLoopbackPort(const std::string& host = "127.0.0.1");

// "127.0.0.1:PORT" or "[::1]:PORT": the loopback address and port as an address names them.
[[nodiscard]] std::string loopbackAuthority(const std::string& host, uint16_t port);

// Tries to connect to the loopback address and port until it succeeds or the limit
// passes; stops early when the server process has ended. True once a connection was
// accepted.
[[nodiscard]] bool waitUntilAccepting(uint16_t port, std::chrono::milliseconds limit,
                                      ChildProcess* server = nullptr,
                                      const std::string& host = "127.0.0.1");

// Waits until a server has written the port it listens on, as a line, into the file (it
// writes the file whole, by a rename); stops early when the server process has ended.
// The port, or nothing when none came within the limit.
[[nodiscard]] std::optional<uint16_t>
waitForPortFile(const std::string& path, std::chrono::milliseconds limit, ChildProcess* server);

} // namespace vakdune::test
