/*
 * Starts pyftpdlib test servers as child processes on a free loopback port and exposes their
 * address and log files. FtpServer and FtpsServer both go through startOnFreePort, which probes a
 * port, launches the server script with that port as its first argument and returns only once the
 * port accepts connections. pyftpdlibArguments turns FtpServer's options into the script's extra
 * arguments. Each server's ChildProcess lives in process_, so destroying the server object stops
 * the server. ScriptedFtpServer only names its script and tag for ScriptedServer.
 */
#include "support/FtpServer.h"

#include "platform/FileSystem.h"
#include "support/Ports.h"

#include <stdexcept>
#include <vector>

namespace vakdune::test {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);

// Starts a server of tests/servers/ whose first argument is its port on a free port of
// the loopback address. A port taken by someone else between the probe and the server's
// bind is retried.
std::unique_ptr<ChildProcess> startOnFreePort(const std::string& server,
                                              const std::vector<std::string>& arguments,
                                              const std::string& loopback,
                                              const std::string& output, uint16_t& port) {
  // Each failed attempt's process is destroyed at the end of the iteration, stopping it before the
  // next port is tried; after three failures the loop falls through to the throw.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port = freeLoopbackPort(loopback);
    // The order the scripts expect: interpreter, script path, port, then the server's own
    // arguments.
    std::vector<std::string> command{kPython, testServerPath(server), std::to_string(port)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // With no error file given, stdout and stderr both go to `output`, which the error message
    // points at.
    auto process = std::make_unique<ChildProcess>(ChildProcess::Options{command, {}, "", output});
    if (waitUntilAccepting(port, kStartLimit, process.get(), loopback)) {
      return process;
    }
  }
  throw std::runtime_error("pyftpdlib did not start; see " + output);
}

std::vector<std::string> pyftpdlibArguments(const std::string& root,
                                            const FtpServer::Options& options) {
  // Positional arguments come first and flags after; for example refuseActive with throttle 1000
  // and the other options at their defaults adds "--refuse-active" and "throttle=1000" after the
  // loopback address.
  std::vector<std::string> arguments{root, FtpServer::kUser, FtpServer::kPassword,
                                     options.loopback};
  if (options.refuseActive) {
    arguments.emplace_back("--refuse-active");
  }
  if (!options.mdtm) {
    arguments.emplace_back("--no-mdtm");
  }
  if (options.logCommands) {
    arguments.emplace_back("log=commands");
  }
  // Zero or a negative value adds no argument, so the server runs unthrottled.
  if (options.throttle > 0) {
    arguments.push_back("throttle=" + std::to_string(options.throttle));
  }
  return arguments;
}

} // namespace

// process_ is declared after loopback_ and log_, so both are already built when startOnFreePort
// reads them; port_ is written through the reference.
FtpServer::FtpServer(const std::string& root, const Options& options)
    : loopback_(options.loopback), log_(root + ".ftpd.log"),
      process_(startOnFreePort("ftp_pyftpdlib_server.py", pyftpdlibArguments(root, options),
                               loopback_, log_, port_)) {}

FtpsServer::FtpsServer(const std::string& root, const std::string& certificate,
                       const std::string& key)
    : commandLog_(root + ".commands.log"), output_(root + ".ftpsd.log"),
      process_(
          startOnFreePort("ftps_pyftpdlib_server.py",
                          {root, FtpServer::kUser, FtpServer::kPassword,
                           certificate.empty() ? "plain" : "tls", certificate, key, commandLog_},
                          "127.0.0.1", output_, port_)) {}

std::string FtpsServer::commandLog() const {
  // Empty when the log cannot be read.
  return fs::readWholeFile(commandLog_).value_or("");
}

std::string FtpServer::authority() const {
  return loopbackAuthority(loopback_, port_);
}

ScriptedFtpServer::ScriptedFtpServer(const std::string& workFolder, const std::string& scriptJson)
    : ScriptedServer("ftp_script_server.py", workFolder, "ftp-script", scriptJson) {}

} // namespace vakdune::test
