#pragma once

#include <exception>
#include <utility>

namespace vakdune {

// Runs an action when the scope ends, however it ends, for clean-up that must happen on
// every path; dismiss() keeps it from running, for clean-up that only a failure needs.
// The first error wins: an error the action raises while another error is already leaving
// the scope is dropped; raised on a normal exit, it leaves the scope like any other error.
// A scope holds at most one guard whose action can raise.
template <typename Action>
class ScopeExit {
public:
  explicit ScopeExit(Action action)
      : action_(std::move(action)), errorsAtStart_(std::uncaught_exceptions()) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ScopeExit(ScopeExit&&) = delete;
  ScopeExit& operator=(ScopeExit&&) = delete;

  // NOLINTNEXTLINE(bugprone-exception-escape): raising on a normal exit is the point
  ~ScopeExit() noexcept(false) {
    if (dismissed_) {
      return;
    }
    if (std::uncaught_exceptions() == errorsAtStart_) {
      action_();
      return;
    }
    try {
      action_();
    } catch (...) {
      // The error already leaving the scope wins.
    }
  }

  void dismiss() noexcept { dismissed_ = true; }

private:
  Action action_;
  int errorsAtStart_;
  bool dismissed_ = false;
};

} // namespace vakdune
