#pragma once

#include "net/NetEvents.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace vakdune::test {

// Records what a network component reports, in order, as short lines:
//   "status: TEXT", "begin N", "work N", "end" — the work events also note whether the
// component itself ("") or another one (" [data]", such as the FTP data connection)
// raised them.
class NetEventLog {
public:
  void attach(net::NetComponent& component) {
    owner_ = &component;
    component.OnStatus = [this](net::NetComponent&, net::TNetStatus, const std::string& text) {
      lines.push_back("status: " + text);
    };
    component.OnWorkBegin = [this](net::NetComponent& sender, net::TWorkMode, int64_t max) {
      lines.push_back("begin " + std::to_string(max) + from(sender));
    };
    component.OnWork = [this](net::NetComponent& sender, net::TWorkMode, int64_t count) {
      lines.push_back("work " + std::to_string(count) + from(sender));
    };
    component.OnWorkEnd = [this](net::NetComponent& sender, net::TWorkMode) {
      lines.push_back("end" + from(sender));
    };
  }

  // Only the lines that begin with the prefix ("status: ", "work ").
  [[nodiscard]] std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : lines) {
      if (line.starts_with(prefix)) {
        found.push_back(line);
      }
    }
    return found;
  }

  std::vector<std::string> lines;

private:
  [[nodiscard]] std::string from(const net::NetComponent& sender) const {
    return &sender == owner_ ? "" : " [data]";
  }

  const net::NetComponent* owner_ = nullptr;
};

// The expected lines of an event log, put together from its parts.
[[nodiscard]] inline std::vector<std::string>
joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

} // namespace vakdune::test
