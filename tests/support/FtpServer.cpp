#include "support/FtpServer.h"

#include "support/Ports.h"

#include <stdexcept>

namespace vakdune::test {

namespace {
constexpr auto kStartLimit = std::chrono::seconds(20);
} // namespace

FtpServer::FtpServer(const std::string& root, std::vector<std::string> options)
    : log_(root + ".ftpd.log") {
  std::vector<std::string> arguments{kPython, testServerPath("ftp_pyftpdlib_server.py"), "",
                                     root,    kUser,
                                     kPassword};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // A port taken by someone else between the probe and the server's bind is retried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = freeLoopbackPort();
    arguments[2] = std::to_string(port_);
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{arguments, {}, "", log_});
    if (waitUntilAccepting(port_, kStartLimit, process_.get())) {
      return;
    }
    process_.reset();
  }
  throw std::runtime_error("pyftpdlib did not start; see " + log_);
}

ScriptedFtpServer::ScriptedFtpServer(const std::string& workFolder, const std::string& scriptJson)
    : ScriptedServer("ftp_script_server.py", workFolder, "ftp-script", scriptJson) {}

} // namespace vakdune::test
