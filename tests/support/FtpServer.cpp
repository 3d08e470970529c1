#include "support/FtpServer.h"

#include "support/Ports.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace vakdune::test {

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr auto kStartLimit = std::chrono::seconds(20);

std::string serverScript(const char* name) {
  return std::string(VAKDUNE_SOURCE_DIR) + "/tests/servers/" + name;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

FtpServer::FtpServer(const std::string& root) : log_(root + ".ftpd.log") {
  // A port taken by someone else between the probe and the server's bind is retried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = freeLoopbackPort();
    process_ = std::make_unique<ChildProcess>(
        ChildProcess::Options{{kPython, serverScript("ftp_pyftpdlib_server.py"),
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

ScriptedFtpServer::ScriptedFtpServer(const std::string& workFolder, const std::string& scriptJson)
    : logPath_(workFolder + "/script-server.log") {
  const std::string scriptPath = workFolder + "/script.json";
  const std::string portPath = workFolder + "/script-server.port";
  std::ofstream(scriptPath, std::ios::binary) << scriptJson;
  process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
      {kPython, serverScript("ftp_script_server.py"), scriptPath, portPath, logPath_},
      {},
      "",
      workFolder + "/script-server.out"});
  // The server writes its port once it listens; until then the file is absent or empty.
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = readWhole(portPath);
    if (!text.empty() && text.back() == '\n') {
      port_ = static_cast<uint16_t>(std::stoi(text));
      return;
    }
    if (!process_->running()) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("the scripted FTP server did not start; see " + workFolder);
}

std::string ScriptedFtpServer::log() const {
  return readWhole(logPath_);
}

bool ScriptedFtpServer::finish() {
  const auto code = process_->wait(std::chrono::seconds(20));
  return code && *code == 0;
}

} // namespace vakdune::test
