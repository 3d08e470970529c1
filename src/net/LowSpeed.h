#pragma once

#include "net/Connection.h"
#include "net/NetErrors.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace vakdune::net {

// The slowest a body may arrive: at least bytesPerSecond on average over every window of
// `time`. Off while either is zero.
struct LowSpeedLimit {
  uint64_t bytesPerSecond = 0;
  TimeLimit time = kNoTimeLimit;

  [[nodiscard]] bool active() const noexcept {
    return bytesPerSecond > 0 && time > TimeLimit::zero();
  }
};

// A body that arrived more slowly than its LowSpeedLimit: "The transfer was slower than N
// bytes per second for S seconds.".
class ETransferTooSlow : public ENetError {
public:
  explicit ETransferTooSlow(const LowSpeedLimit& limit);
};

// Holds one body to a LowSpeedLimit. A window opens when the body begins; once the bytes
// of a full window (bytesPerSecond × time) have arrived, the next window opens. A window
// that ends before its bytes have arrived ends the body. The waits for the body are cut
// at the window's end, so that a server sending a byte now and then, each well within the
// read time limit, cannot keep a transfer going.
class LowSpeedWatch {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit LowSpeedWatch(LowSpeedLimit limit, Clock clock = std::chrono::steady_clock::now);

  // Runs wait(limit) with the read limit, or with less when the window ends sooner; a
  // wait that ran out at the window's end raises ETransferTooSlow instead of EReadTimeout.
  template <typename Wait>
  auto within(TimeLimit readLimit, Wait&& wait) {
    const TimeLimit limit = nextWait(readLimit);
    try {
      return wait(limit);
    } catch (const EReadTimeout&) {
      if (waitEndsWindow_) {
        throw ETransferTooSlow(limit_);
      }
      throw;
    }
  }
  // Counts bytes of the body that have arrived.
  void received(uint64_t count);

private:
  // The limit of the next wait; raises ETransferTooSlow when the window has ended short.
  [[nodiscard]] TimeLimit nextWait(TimeLimit readLimit);

  LowSpeedLimit limit_;
  Clock clock_;
  uint64_t quota_ = 0; // the bytes one window must bring
  std::chrono::steady_clock::time_point windowEnd_;
  uint64_t windowBytes_ = 0;
  bool waitEndsWindow_ = false;
};

} // namespace vakdune::net
