/*
 * Starts a Python script server from tests/servers/ that plays a JSON dialogue, and builds such
 * scripts. The ScriptedServer constructor writes the script and learns the port from a file the
 * server writes, instead of probing one; log reads what the server recorded, and finish waits for
 * it to exit. jsonString and httpFileSteps produce script text, and ScriptedHttpServer adds its
 * URL.
 */
#include "support/ScriptedServer.h"

#include "support/Ports.h"

#include <filesystem>
#include <stdexcept>

namespace vakdune::test {

namespace {
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kFinishLimit = std::chrono::seconds(20);
} // namespace

std::string testServerPath(const std::string& name) {
  return std::string(VAKDUNE_SOURCE_DIR) + "/tests/servers/" + name;
}

ScriptedServer::ScriptedServer(const std::string& server, const std::string& workFolder,
                               const std::string& tag, const std::string& scriptJson)
    : logPath_(workFolder + "/" + tag + ".log") {
  // All files are named after the tag in the work folder; tag "http-script" gives
  // http-script.json, .port, .log and .out.
  const std::string scriptPath = workFolder + "/" + tag + ".json";
  const std::string portPath = workFolder + "/" + tag + ".port";
  // A port file left by an earlier server in the same folder would name a closed port.
  std::filesystem::remove(portPath);
  writeFile(scriptPath, scriptJson);
  // Nor may its log stand for this server's until this one writes its own.
  std::filesystem::remove(logPath_);
  process_ = std::make_unique<ChildProcess>(
      ChildProcess::Options{{kPython, testServerPath(server), scriptPath, portPath, logPath_},
                            {},
                            "",
                            workFolder + "/" + tag + ".out"});
  // Returns early with nothing if the server process ends before writing its port.
  const std::optional<uint16_t> port = waitForPortFile(portPath, kStartLimit, process_.get());
  if (!port) {
    // The throw destroys process_, stopping a server that started but wrote no port in time.
    throw std::runtime_error(server + " did not start; see " + workFolder);
  }
  port_ = *port;
}

std::string ScriptedServer::log() const {
  return std::filesystem::exists(logPath_) ? readFile(logPath_) : std::string();
}

bool ScriptedServer::finish() {
  // Only an exit with code 0 within the limit counts; a server still running, or killed (128 plus
  // the signal), fails.
  const auto code = process_->wait(kFinishLimit);
  return code && *code == 0;
}

std::string jsonString(const std::string& text) {
  // Escapes quote, backslash, CR and LF; for example a"b becomes "a\"b" with the quotes around it.
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\r': out += "\\r"; break;
    case '\n': out += "\\n"; break;
    default: out += c;
    }
  }
  return out + "\"";
}

std::string httpFileSteps(const std::string& body) {
  // Content-Length counts the body's bytes: body "hi" gives a send step whose text ends with
  // "Content-Length: 2", the blank line and "hi".
  return R"([["request"], ["send", )" +
         jsonString("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body) +
         R"(], ["close"]])";
}

ScriptedHttpServer::ScriptedHttpServer(const TempFolder& folder, const std::string& scriptJson)
    : ScriptedServer("http_script_server.py", folder.path().string(), "http-script", scriptJson) {}

std::string ScriptedHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}

} // namespace vakdune::test
