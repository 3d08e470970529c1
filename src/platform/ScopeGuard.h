#pragma once

#include <utility>

namespace vakdune {

// Runs a clean-up when the scope that holds it is left, whether by return or by an
// exception, so that the clean-up is written once for every path. dismiss() keeps it
// from running, for clean-ups that only a failure needs.
template <typename CleanUp>
class [[nodiscard]] ScopeGuard {
public:
  explicit ScopeGuard(CleanUp cleanUp) : cleanUp_(std::move(cleanUp)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() {
    if (active_) {
      cleanUp_();
    }
  }

  void dismiss() noexcept { active_ = false; }

private:
  CleanUp cleanUp_;
  bool active_ = true;
};

} // namespace vakdune
