#pragma once

#include <string_view>

namespace vakdune::app {

// Seams for the tests that stop a process part-way through an installation. They are
// compiled in only by a build with the CMake option VAKDUNE_TEST_HOOKS (the sanitizer
// build of scripts/test); in every other build — the program, the tools, the package —
// they do nothing and read no environment.
#ifdef VAKDUNE_TEST_HOOKS
inline constexpr bool kTestHooksBuiltIn = true;

// When the environment variable VAKDUNE_TEST_STOP_AT names this step ("journal-written",
// or "file-moved:3" for its third pass), the process sends itself a signal here. SIGKILL
// by default, as a power cut would stop it; VAKDUNE_TEST_STOP_SIGNAL=INT or TERM sends
// that signal instead, as a user's interrupt arriving at exactly this step.
void stopPointForTests(std::string_view step);

// For the tests of the switch on file systems that cannot swap two names: true when the
// environment variable VAKDUNE_TEST_NO_SWAP is 1.
[[nodiscard]] bool swappingDisabledForTests();
#else
inline constexpr bool kTestHooksBuiltIn = false;

inline void stopPointForTests(std::string_view /*step*/) {}
[[nodiscard]] inline bool swappingDisabledForTests() {
  return false;
}
#endif

} // namespace vakdune::app
