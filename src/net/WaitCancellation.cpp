#include "net/WaitCancellation.h"

#include "net/NetTexts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vakdune::net {

namespace {

// How often a long wait lets its owner run: often enough that a click feels answered.
constexpr TimeLimit kWaitSlice{50};

thread_local WaitCancellation* currentCancellation = nullptr;

using Clock = std::chrono::steady_clock;

int pollOnce(std::span<pollfd> entries, TimeLimit wait) {
  for (;;) {
    const int ready = ::poll(entries.data(), entries.size(), static_cast<int>(wait.count()));
    if (ready >= 0) {
      return ready;
    }
    if (errno != EINTR) {
      throwSocketError(errno);
    }
  }
}

int pollWithoutCancellation(std::span<pollfd> entries, TimeLimit limit) {
  return pollOnce(entries, limit.count() > 0 ? limit : TimeLimit(-1));
}

} // namespace

EWaitCancelled::EWaitCancelled() : ENetError(texts::kWaitCancelled) {}

WaitCancellation::WaitCancellation() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wakeFd_ < 0) {
    throwSocketError(errno);
  }
}

WaitCancellation::~WaitCancellation() {
  ::close(wakeFd_);
}

// NOLINTNEXTLINE(readability-make-member-function-const): the wake-up descriptor is its state
void WaitCancellation::cancel() noexcept {
  const uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

// NOLINTNEXTLINE(readability-make-member-function-const): the wake-up descriptor is its state
void WaitCancellation::reset() noexcept {
  uint64_t count = 0;
  (void)!::read(wakeFd_, &count, sizeof count);
}

void WaitCancellation::giveOwnerTurn() {
  if (!whileWaiting) {
    return;
  }
  const auto now = Clock::now();
  if (now - lastTurn_ < kWaitSlice) {
    return;
  }
  lastTurn_ = now;
  whileWaiting();
}

bool WaitCancellation::cancelled() const noexcept {
  pollfd entry{wakeFd_, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

CancellableWaits::CancellableWaits(WaitCancellation& cancellation) noexcept
    : outer_(std::exchange(currentCancellation, &cancellation)) {}

CancellableWaits::~CancellableWaits() {
  currentCancellation = outer_;
}

WaitCancellation* CancellableWaits::current() noexcept {
  return currentCancellation;
}

int pollCancellable(std::span<pollfd> entries, TimeLimit limit) {
  WaitCancellation* cancellation = currentCancellation;
  if (cancellation == nullptr) {
    return pollWithoutCancellation(entries, limit);
  }
  cancellation->giveOwnerTurn();
  // The wake-up descriptor rides along as the last entry.
  std::vector<pollfd> watched(entries.begin(), entries.end());
  watched.push_back({cancellation->wakeDescriptor(), POLLIN, 0});
  const bool limited = limit.count() > 0;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    TimeLimit slice = cancellation->whileWaiting ? kWaitSlice : TimeLimit(-1);
    if (limited) {
      const auto left = std::chrono::duration_cast<TimeLimit>(deadline - Clock::now());
      slice = slice.count() < 0 ? left : std::min(slice, left);
      slice = std::max(slice, TimeLimit(0));
    }
    const int ready = pollOnce(watched, slice);
    if (watched.back().revents != 0) {
      throw EWaitCancelled();
    }
    if (ready > 0) {
      std::copy(watched.begin(), watched.end() - 1, entries.begin());
      return ready;
    }
    if (limited && Clock::now() >= deadline) {
      return 0;
    }
    cancellation->giveOwnerTurn();
  }
}

} // namespace vakdune::net
