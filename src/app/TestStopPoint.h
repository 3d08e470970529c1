#pragma once

#include <string_view>

namespace vakdune::app {

// A seam for the crash tests of the installation: when the environment variable
// VAKDUNE_TEST_STOP_AT names this step ("journal-written", or "file-moved:3" for its
// third pass), the process kills itself here with SIGKILL, as a power cut would stop it.
// Unset, as in every real run, it does nothing.
void stopPointForTests(std::string_view step);

} // namespace vakdune::app
