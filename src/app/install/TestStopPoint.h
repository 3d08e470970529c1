#pragma once

#include <string_view>

namespace vakdune::app {

// Seams for the tests that stop a process part-way through an installation. Each program
// links one of two definitions (src/app/CMakeLists.txt): the programs that are installed
// get ones that do nothing and read no environment (unless the build has the CMake option
// VAKDUNE_TEST_HOOKS, as the sanitizer build of scripts/test has), the tests' own programs
// get the ones below, which read the environment.

// When the environment variable VAKDUNE_TEST_STOP_AT names this step ("journal-written",
// or "file-moved:3" for its third pass), the process sends itself a signal here. SIGKILL
// by default, as a power cut would stop it; VAKDUNE_TEST_STOP_SIGNAL=INT or TERM sends
// that signal instead, as a user's interrupt arriving at exactly this step.
void stopPointForTests(std::string_view step);

// For the tests of the switch on file systems that cannot swap two names: true when the
// environment variable VAKDUNE_TEST_NO_SWAP is 1.
[[nodiscard]] bool swappingDisabledForTests();

} // namespace vakdune::app
