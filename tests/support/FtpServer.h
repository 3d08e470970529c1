#pragma once

#include "support/ChildProcess.h"
#include "support/ScriptedServer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    bool logCommands = false;  // every command and transfer in the log file
    int throttle = 0;          // bytes per second on each data connection; 0: no limit
    bool mdtm = true;          // false: MDTM is not understood (500), no file times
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

// The same server with explicit TLS (AUTH TLS; `certificate` and `key` are PEM files) or,
// when the certificate is empty, without (AUTH is then an unknown command). It logs the
// command lines it receives, each as "secure LINE" or "plain LINE" by the state of the
// control connection, and "DATA resumed" or "DATA new-session" for every secured data
// connection.
class FtpsServer {
public:
  FtpsServer(const std::string& root, const std::string& certificate, const std::string& key);

  [[nodiscard]] uint16_t port() const noexcept { return port_; }
  [[nodiscard]] std::string commandLog() const;

private:
  uint16_t port_ = 0;
  std::string commandLog_;
  std::string output_;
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
