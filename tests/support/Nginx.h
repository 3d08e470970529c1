#pragma once

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vakdune::test {

// A real nginx on a loopback address (127.0.0.1 or ::1) and a free port, unprivileged
// and in the foreground, with its configuration, logs, temporary folders and document
// root in a temporary folder. The constructor returns once it accepts connections, or
// raises.
class NginxServer {
public:
  explicit NginxServer(std::string loopback = "127.0.0.1");

  [[nodiscard]] uint16_t port() const noexcept { return port_; }
  // "127.0.0.1:PORT" or "[::1]:PORT".
  [[nodiscard]] std::string authority() const;
  // "http://" + authority + path.
  [[nodiscard]] std::string url(const std::string& path) const;
  // Writes a file of the document root.
  void put(const std::string& name, const std::string& bytes) const;
  // The path of a file of the document root. An address with "?slow=1" gets the file at
  // 256 KiB/s.
  [[nodiscard]] std::string path(const std::string& name) const;
  // The access log: one line per answered request, "CONNECTION REQUEST-NUMBER METHOD
  // STATUS RANGE", so tests can see which requests shared a connection.
  [[nodiscard]] std::string accessLog() const;

private:
  TempFolder folder_{"nginx"};
  std::string loopback_;
  uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

} // namespace vakdune::test
