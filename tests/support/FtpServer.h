#pragma once

#include "support/ChildProcess.h"
#include "support/ScriptedServer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vakdune::test {

// A real FTP server (pyftpdlib under /usr/bin/python3, where Debian's package imports)
// on a loopback address (127.0.0.1 or ::1) and a free port, serving `root` to the
// account below and to anonymous. The constructor returns once the server accepts
// connections, or raises.
class FtpServer {
public:
  static constexpr const char* kUser = "vakdune";
  static constexpr const char* kPassword = "s3cret-pw";

  struct Options {
    std::string loopback = "127.0.0.1";
    bool refuseActive = false; // PORT and EPRT answered "500 Permission denied."
    int bytesPerSecond = 0;    // above 0: every data connection sends at most this much
  };

  explicit FtpServer(const std::string& root) : FtpServer(root, Options{}) {}
  FtpServer(const std::string& root, const Options& options);

  [[nodiscard]] uint16_t port() const noexcept { return port_; }
  // "127.0.0.1:PORT" or "[::1]:PORT".
  [[nodiscard]] std::string authority() const;
  [[nodiscard]] const std::string& logFile() const noexcept { return log_; }

private:
  uint16_t port_ = 0;
  std::string loopback_;
  std::string log_;
  std::unique_ptr<ChildProcess> process_;
};

// The scripted FTP server of tests/servers/ftp_script_server.py, playing one dialogue
// (a JSON list of steps) with the first client that connects. It writes every command it
// receives, and what it noticed, to its log.
class ScriptedFtpServer : public ScriptedServer {
public:
  ScriptedFtpServer(const std::string& workFolder, const std::string& scriptJson);
};

} // namespace vakdune::test
