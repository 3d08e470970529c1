#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Status and work events of the transfer components. The window binds the same four
// handlers to both clients; the FTP data connection raises the work events itself.
namespace vakdune::net {

enum TWorkMode : uint8_t { wmRead, wmWrite };

enum TNetStatus : uint8_t {
  hsResolving,
  hsConnecting,
  hsConnected,
  hsDisconnecting,
  hsDisconnected,
  hsStatusText,
  ftpTransfer,
  ftpReady,
  ftpAborted
};

class NetComponent;

// How a client hands a status text to its OnStatus event.
using StatusReport = std::function<void(TNetStatus status, const std::string& text)>;

using StatusEvent =
    std::function<void(NetComponent& ASender, TNetStatus AStatus, const std::string& AStatusText)>;
using WorkBeginEvent =
    std::function<void(NetComponent& Sender, TWorkMode AWorkMode, int64_t AWorkCountMax)>;
using WorkEvent =
    std::function<void(NetComponent& Sender, TWorkMode AWorkMode, int64_t AWorkCount)>;
using WorkEndEvent = std::function<void(NetComponent& Sender, TWorkMode AWorkMode)>;

// Anything that raises the events: the two clients and the FTP data connection.
class NetComponent {
public:
  NetComponent() = default;
  NetComponent(const NetComponent&) = delete;
  NetComponent& operator=(const NetComponent&) = delete;
  virtual ~NetComponent() = default;

  StatusEvent OnStatus;
  WorkBeginEvent OnWorkBegin;
  WorkEvent OnWork;
  WorkEndEvent OnWorkEnd;

  // The work events of a read, raised by the component or by a reader that does its work.
  void raiseWorkBegin(int64_t total) {
    if (OnWorkBegin) {
      OnWorkBegin(*this, wmRead, total);
    }
  }
  void raiseWork(int64_t count) {
    if (OnWork) {
      OnWork(*this, wmRead, count);
    }
  }
  void raiseWorkEnd() {
    if (OnWorkEnd) {
      OnWorkEnd(*this, wmRead);
    }
  }

protected:
  void reportStatus(TNetStatus status, std::string_view text) {
    if (OnStatus) {
      OnStatus(*this, status, std::string(text));
    }
  }
  // The component's status event as a report, for the connection steps it delegates.
  [[nodiscard]] StatusReport statusReport() {
    return [this](TNetStatus status, const std::string& text) { reportStatus(status, text); };
  }
};

} // namespace vakdune::net
