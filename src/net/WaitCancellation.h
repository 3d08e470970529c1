#pragma once

#include "net/Connection.h"
#include "net/NetErrors.h"

#include <chrono>
#include <functional>
#include <span>

struct pollfd;

namespace vakdune::net {

// A network wait that was ended from outside: "Operation cancelled.".
class EWaitCancelled : public ENetError {
public:
  EWaitCancelled();
};

// Ends the network waits of one thread from a handler that runs while they block. Every
// wait polls the wake-up descriptor together with its sockets, so cancel() ends it at
// once instead of after its time limit. A long wait is cut into short slices and
// runs whileWaiting between them: a window hands in its event processing there, so a
// click on Exit is seen while the network is silent. whileWaiting also runs before a
// wait once a slice's time has passed since it last ran, so that a peer sending a byte
// now and then, each soon enough to end the slice, cannot keep the owner from its turn.
class WaitCancellation {
public:
  WaitCancellation();
  ~WaitCancellation();
  WaitCancellation(const WaitCancellation&) = delete;
  WaitCancellation& operator=(const WaitCancellation&) = delete;

  // Ends the running wait and every later one until reset().
  void cancel() noexcept;
  void reset() noexcept;
  [[nodiscard]] bool cancelled() const noexcept;
  [[nodiscard]] int wakeDescriptor() const noexcept { return wakeFd_; }

  std::function<void()> whileWaiting;

  // Runs whileWaiting when it is set and a slice's time has passed since it last ran
  // (pollCancellable's part).
  void giveOwnerTurn();

private:
  int wakeFd_ = -1;
  std::chrono::steady_clock::time_point lastTurn_{};
};

// Makes the network waits of this thread answer to `cancellation` for the lifetime of
// the scope. Scopes nest; the inner one rules.
class CancellableWaits {
public:
  explicit CancellableWaits(WaitCancellation& cancellation) noexcept;
  ~CancellableWaits();
  CancellableWaits(const CancellableWaits&) = delete;
  CancellableWaits& operator=(const CancellableWaits&) = delete;

  // The cancellation of the innermost open scope of this thread, or none.
  [[nodiscard]] static WaitCancellation* current() noexcept;

private:
  WaitCancellation* outer_;
};

// poll() over the entries within the limit (zero: none), answering to the current
// cancellation. Returns the number of ready entries, 0 when the limit passed; raises
// EWaitCancelled when the wait was cancelled, ESocketError when poll fails.
[[nodiscard]] int pollCancellable(std::span<pollfd> entries, TimeLimit limit);

} // namespace vakdune::net
