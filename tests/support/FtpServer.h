#pragma once

#include "support/ChildProcess.h"
#include "support/ScriptedServer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vakdune::test {

// A real FTP server (pyftpdlib under /usr/bin/python3, where Debian's package imports)
// on 127.0.0.1 and a free port, serving `root` to the account below and to anonymous.
// The constructor returns once the server accepts connections, or raises.
class FtpServer {
public:
  static constexpr const char* kUser = "vakdune";
  static constexpr const char* kPassword = "s3cret-pw";

  // With bytesPerSecond, every data connection sends at most that many bytes a second.
  explicit FtpServer(const std::string& root, int bytesPerSecond = 0);

  [[nodiscard]] uint16_t port() const noexcept { return port_; }
  [[nodiscard]] const std::string& logFile() const noexcept { return log_; }

private:
  uint16_t port_ = 0;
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
