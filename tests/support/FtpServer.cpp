#include "support/FtpServer.h"

#include "support/Ports.h"

#include <stdexcept>

namespace vakdune::test {

namespace {
constexpr auto kStartLimit = std::chrono::seconds(20);
} // namespace

FtpServer::FtpServer(const std::string& root, int bytesPerSecond) : log_(root + ".ftpd.log") {
  // A port taken by someone else between the probe and the server's bind is retried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = freeLoopbackPort();
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {kPython, testServerPath("ftp_pyftpdlib_server.py"), std::to_string(port_), root, kUser,
         kPassword, std::to_string(bytesPerSecond)},
        {},
        "",
        log_});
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
