#include "app/install/TestStopPoint.h"
#include "platform/WholeNumber.h"

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>

// The stop points of the tests' own programs, and of every program of a build with
// VAKDUNE_TEST_HOOKS: the environment says where to stop.

namespace vakdune::app {

namespace {

int signalToSend() {
  const char* const name = std::getenv("VAKDUNE_TEST_STOP_SIGNAL");
  const std::string_view wanted = name != nullptr ? name : "";
  if (wanted == "INT") {
    return SIGINT;
  }
  if (wanted == "TERM") {
    return SIGTERM;
  }
  return SIGKILL;
}

} // namespace

void stopPointForTests(std::string_view step) {
  static const char* const wanted = std::getenv("VAKDUNE_TEST_STOP_AT");
  if (wanted == nullptr) {
    return;
  }
  static std::map<std::string, int, std::less<>> passes;
  const int pass = ++passes[std::string(step)];
  const std::string_view target(wanted);
  const auto colon = target.find(':');
  if (target.substr(0, colon) != step) {
    return;
  }
  const std::optional<int> wantedPass =
      colon == std::string_view::npos ? 1 : wholeNumber<int>(target.substr(colon + 1));
  if (wantedPass == pass) {
    std::raise(signalToSend());
  }
}

bool swappingDisabledForTests() {
  static const bool disabled = [] {
    const char* const value = std::getenv("VAKDUNE_TEST_NO_SWAP");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return disabled;
}

} // namespace vakdune::app
