#pragma once

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vakdune::test {

// A real squid on 127.0.0.1 and a free port, in the foreground, with its configuration,
// logs, cache and pid file in a temporary folder. Started by root it runs as the proxy
// user (the folder is handed to it), otherwise as the user of the test. The constructor
// returns once it accepts connections, or raises.
class SquidProxy {
public:
  static constexpr const char* kUser = "fleet";
  static constexpr const char* kPassword = "proxy-pw";

  struct Options {
    // Only requests with the login kUser / kPassword (Basic) pass; others get 407.
    bool basicAuthentication = false;
    // Answers are kept in a disk cache and requests for one object at once wait for the
    // first (collapsed_forwarding); otherwise nothing is cached.
    bool caching = false;
  };

  SquidProxy() : SquidProxy(Options{}) {}
  explicit SquidProxy(const Options& options);

  [[nodiscard]] uint16_t port() const noexcept { return port_; }
  // "127.0.0.1:PORT".
  [[nodiscard]] std::string authority() const;
  // The access log in squid's native format: one line per request, "TIME ELAPSED CLIENT
  // RESULT/STATUS BYTES METHOD URL USER HIERARCHY TYPE".
  [[nodiscard]] std::string accessLog() const;

private:
  TempFolder folder_{"squid"};
  uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

} // namespace vakdune::test
