#pragma once

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vakdune::test {

// The Python that runs the servers of tests/servers/ (Debian's pyftpdlib imports only
// under /usr/bin/python3), and the path of one of those servers.
inline constexpr const char* kPython = "/usr/bin/python3";
[[nodiscard]] std::string testServerPath(const std::string& name);

// A scripted server of tests/servers/ (called as SERVER SCRIPT.json PORTFILE LOGFILE) on
// 127.0.0.1 and a port of its choice, playing a JSON script. Its files lie in the work
// folder under the tag's name. The constructor returns once the server listens, or raises.
class ScriptedServer {
public:
  [[nodiscard]] uint16_t port() const noexcept { return port_; }
  // What the server logged so far: "> LINE" for each command or request line it
  // received, other lines for what it observed.
  [[nodiscard]] std::string log() const;
  // Waits (bounded) for the server to end; true when it played its script to the end.
  bool finish();

protected:
  ScriptedServer(const std::string& server, const std::string& workFolder, const std::string& tag,
                 const std::string& scriptJson);

private:
  std::string logPath_;
  uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// A text as a JSON string, quotes included, for the scripts.
[[nodiscard]] std::string jsonString(const std::string& text);

// The steps of one connection on which a client asks for a file and gets `body` whole,
// the connection closed behind it: an update descriptor served by a scripted server.
[[nodiscard]] std::string httpFileSteps(const std::string& body);

// The scripted HTTP server of tests/servers/http_script_server.py, playing one list of
// steps per connection.
class ScriptedHttpServer : public ScriptedServer {
public:
  ScriptedHttpServer(const TempFolder& folder, const std::string& scriptJson);

  // "http://127.0.0.1:PORT" + path.
  [[nodiscard]] std::string url(const std::string& path) const;
};

} // namespace vakdune::test
