#pragma once

#include <string_view>

namespace vakdune::app {

// A seam for the tests that stop a process part-way through an installation: when the
// environment variable VAKDUNE_TEST_STOP_AT names this step ("journal-written", or
// "file-moved:3" for its third pass), the process sends itself a signal here. SIGKILL by
// default, as a power cut would stop it; VAKDUNE_TEST_STOP_SIGNAL=INT or TERM sends that
// signal instead, as a user's interrupt arriving at exactly this step. Unset, as in every
// real run, it does nothing.
void stopPointForTests(std::string_view step);

// A seam for the tests of the switch on file systems that cannot swap two names: true
// when the environment variable VAKDUNE_TEST_NO_SWAP is 1; false in every real run.
[[nodiscard]] bool swappingDisabledForTests();

} // namespace vakdune::app
