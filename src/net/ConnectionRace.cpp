/*
 * Connects to the first of several addresses that accepts, running non-blocking attempts side by
 * side. Race keeps a cursor into the peers, the running attempts with their deadlines, the time
 * the next attempt may start and the last error. run alternates between starting the next peer and
 * polling the running attempts, removing those that end or time out. A failure lets the next start
 * at once. When nothing runs and no peer is left, the last error is rethrown.
 */
#include "net/ConnectionRace.h"

#include "net/NetErrors.h"
#include "net/Socket.h"
#include "net/WaitCancellation.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <poll.h>

namespace vakdune::net {

namespace {

using Clock = std::chrono::steady_clock;

bool isIpv6(const Endpoint& peer) {
  // A colon appears only in IPv6 numeric addresses, so its presence decides the family.
  return peer.address.find(':') != std::string::npos;
}

struct Attempt {
  Socket socket;
  std::optional<Clock::time_point> deadline; // none: no limit
};

class Race {
public:
  Race(const std::vector<Endpoint>& peers, TimeLimit limit,
       const std::function<void(const Endpoint&)>& onAttempt, TimeLimit headStart)
      : peers_(peers), limit_(limit), onAttempt_(onAttempt), headStart_(headStart) {}

  Socket run() {
    for (;;) {
      // Starting comes before waiting. With nothing running the next peer starts at once;
      // otherwise it starts only once nextStart_ has passed.
      if (next_ < peers_.size() && (running_.empty() || Clock::now() >= nextStart_)) {
        startNext();
        continue;
      }
      // Here every peer has started, or the first branch would have run. Each attempt that left
      // running_ without winning went through failed(), so lastError_ holds the error of the last
      // one to fail.
      if (running_.empty()) {
        std::rethrow_exception(lastError_);
      }
      if (std::optional<Socket> connected = waitForAnAttempt()) {
        return std::move(*connected);
      }
    }
  }

private:
  void startNext() {
    const Endpoint& peer = peers_[next_++];
    if (onAttempt_) {
      onAttempt_(peer);
    }
    // The head start counts from this attempt's beginning. A beginConnect failure below resets it
    // to now through failed().
    nextStart_ = Clock::now() + headStart_;
    try {
      Attempt attempt{Socket::beginConnect(peer), std::nullopt};
      // A zero limit leaves the deadline empty, so the attempt runs until its socket reports or
      // another attempt wins.
      if (limit_.count() > 0) {
        attempt.deadline = Clock::now() + limit_;
      }
      running_.push_back(std::move(attempt));
    } catch (const ESocketError&) {
      failed(std::current_exception());
    }
  }

  // A failed attempt lets the next one start at once.
  void failed(std::exception_ptr error) {
    lastError_ = std::move(error);
    nextStart_ = Clock::now();
  }

  // Polls the running attempts until one ends, one runs out of time or the next is due.
  std::optional<Socket> waitForAnAttempt() {
    std::vector<pollfd> entries;
    for (const Attempt& attempt : running_) {
      entries.push_back({attempt.socket.descriptor(), POLLOUT, 0});
    }
    (void)pollCancellable(entries, timeToNextEvent());
    std::optional<Socket> winner;
    // Walking backward means that erasing index i leaves the indices still to visit, and
    // entries[j] still matches running_[j], for every j below i. Any revents, including an error,
    // sends the attempt to finish, where finishConnect decides success. Once there is a winner, a
    // later ready entry is only checked against its deadline.
    for (size_t i = entries.size(); i-- > 0;) {
      if (entries[i].revents != 0 && !winner) {
        winner = finish(i);
      } else if (running_[i].deadline && Clock::now() >= *running_[i].deadline) {
        failed(std::make_exception_ptr(ESocketError(kWsaTimedOut)));
        running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    return winner;
  }

  std::optional<Socket> finish(size_t index) {
    // The socket is moved out before the erase, because erasing destroys the Attempt that holds
    // it.
    Socket socket = std::move(running_[index].socket);
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(index));
    try {
      socket.finishConnect();
      return socket;
    } catch (const ESocketError&) {
      failed(std::current_exception());
      return std::nullopt;
    }
  }

  // At least 1 ms, so a deadline that has just passed is noticed after the poll.
  [[nodiscard]] TimeLimit timeToNextEvent() const {
    std::optional<Clock::time_point> soonest;
    if (next_ < peers_.size()) {
      soonest = nextStart_;
    }
    for (const Attempt& attempt : running_) {
      // The soonest event is the earliest of the next start (only while peers remain) and every
      // running deadline.
      if (attempt.deadline && (!soonest || *attempt.deadline < *soonest)) {
        soonest = attempt.deadline;
      }
    }
    if (!soonest) {
      // With nothing to wake for, the poll gets no limit and waits for a socket alone.
      return kNoTimeLimit;
    }
    // ceil rounds up, so 0.3 ms left becomes 1 ms. A deadline already past gives zero or less,
    // which the max raises to 1.
    const auto left = std::chrono::ceil<TimeLimit>(*soonest - Clock::now());
    return std::max(left, TimeLimit(1));
  }

  const std::vector<Endpoint>& peers_;
  TimeLimit limit_;
  const std::function<void(const Endpoint&)>& onAttempt_;
  TimeLimit headStart_;
  size_t next_ = 0;
  Clock::time_point nextStart_{};
  std::vector<Attempt> running_;
  std::exception_ptr lastError_;
};

} // namespace

// Each family keeps its own order and the families alternate. For example, [v6a, v6b, v4a] gives
// v6a, v4a, v6b.
std::vector<Endpoint> interleaveFamilies(const std::vector<Endpoint>& peers) {
  if (peers.empty()) {
    return {};
  }
  const bool firstIsIpv6 = isIpv6(peers.front());
  std::vector<Endpoint> first;
  std::vector<Endpoint> second;
  for (const Endpoint& peer : peers) {
    (isIpv6(peer) == firstIsIpv6 ? first : second).push_back(peer);
  }
  std::vector<Endpoint> ordered;
  for (size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
    if (i < first.size()) {
      ordered.push_back(first[i]);
    }
    if (i < second.size()) {
      ordered.push_back(second[i]);
    }
  }
  return ordered;
}

Socket connectFirstOf(const std::vector<Endpoint>& peers, TimeLimit limit,
                      const std::function<void(const Endpoint&)>& onAttempt, TimeLimit headStart) {
  // With no peers, Race would reach the rethrow with no error stored, so an empty list raises
  // kWsaHostNotFound here instead.
  if (peers.empty()) {
    throw ESocketError(kWsaHostNotFound);
  }
  return Race(peers, limit, onAttempt, headStart).run();
}

} // namespace vakdune::net
