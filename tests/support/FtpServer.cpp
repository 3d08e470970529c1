#include "support/FtpServer.h"

#include "support/Ports.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vakdune::test {

namespace {
constexpr auto kStartLimit = std::chrono::seconds(20);
} // namespace

FtpServer::FtpServer(const std::string& root) : log_(root + ".ftpd.log") {
  // A port taken by someone else between the probe and the server's bind is retried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = freeLoopbackPort();
    process_ = std::make_unique<ChildProcess>(
        ChildProcess::Options{{kPython, testServerPath("ftp_pyftpdlib_server.py"),
                               std::to_string(port_), root, kUser, kPassword},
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

FtpsServer::FtpsServer(const std::string& root, const std::string& certificate,
                       const std::string& key)
    : commandLog_(root + ".commands.log"), output_(root + ".ftpsd.log") {
  const std::string mode = certificate.empty() ? "plain" : "tls";
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = freeLoopbackPort();
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {kPython, testServerPath("ftps_pyftpdlib_server.py"), std::to_string(port_), root,
         FtpServer::kUser, FtpServer::kPassword, mode, certificate, key, commandLog_},
        {},
        "",
        output_});
    if (waitUntilAccepting(port_, kStartLimit, process_.get())) {
      return;
    }
    process_.reset();
  }
  throw std::runtime_error("pyftpdlib did not start; see " + output_);
}

std::string FtpsServer::commandLog() const {
  std::ifstream in(commandLog_, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ScriptedFtpServer::ScriptedFtpServer(const std::string& workFolder, const std::string& scriptJson)
    : ScriptedServer("ftp_script_server.py", workFolder, "ftp-script", scriptJson) {}

} // namespace vakdune::test
