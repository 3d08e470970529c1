#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

class TNetComponent;

using TStatusEvent =
    std::function<void(TNetComponent& ASender, TNetStatus AStatus, const std::string& AStatusText)>;
using TWorkBeginEvent =
    std::function<void(TNetComponent& Sender, TWorkMode AWorkMode, int64_t AWorkCountMax)>;
using TWorkEvent =
    std::function<void(TNetComponent& Sender, TWorkMode AWorkMode, int64_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TNetComponent& Sender, TWorkMode AWorkMode)>;

// Anything that raises the events: the two clients and the FTP data connection.
class TNetComponent {
public:
  TNetComponent() = default;
  TNetComponent(const TNetComponent&) = delete;
  TNetComponent& operator=(const TNetComponent&) = delete;
  virtual ~TNetComponent() = default;

  TStatusEvent OnStatus;
  TWorkBeginEvent OnWorkBegin;
  TWorkEvent OnWork;
  TWorkEndEvent OnWorkEnd;

protected:
  void reportStatus(TNetStatus status, const std::string& text) {
    if (OnStatus) {
      OnStatus(*this, status, text);
    }
  }
};

} // namespace vakdune::net
