#include "support/FtpServer.h"

#include "support/Ports.h"

#include <stdexcept>
#include <vector>

namespace vakdune::test {

namespace {
constexpr auto kStartLimit = std::chrono::seconds(20);
} // namespace

FtpServer::FtpServer(const std::string& root, const Options& options)
    : loopback_(options.loopback), log_(root + ".ftpd.log") {
  // A port taken by someone else between the probe and the server's bind is retried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = freeLoopbackPort(loopback_);
    std::vector<std::string> command{kPython,
                                     testServerPath("ftp_pyftpdlib_server.py"),
                                     std::to_string(port_),
                                     root,
                                     kUser,
                                     kPassword,
                                     loopback_};
    if (options.refuseActive) {
      command.emplace_back("--refuse-active");
    }
    if (options.bytesPerSecond > 0) {
      command.push_back("--bytes-per-second=" + std::to_string(options.bytesPerSecond));
    }
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{command, {}, "", log_});
    if (waitUntilAccepting(port_, kStartLimit, process_.get(), loopback_)) {
      return;
    }
    process_.reset();
  }
  throw std::runtime_error("pyftpdlib did not start; see " + log_);
}

std::string FtpServer::authority() const {
  return loopbackAuthority(loopback_, port_);
}

ScriptedFtpServer::ScriptedFtpServer(const std::string& workFolder, const std::string& scriptJson)
    : ScriptedServer("ftp_script_server.py", workFolder, "ftp-script", scriptJson) {}

} // namespace vakdune::test
