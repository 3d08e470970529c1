#include "app/install/TestStopPoint.h"

// The stop points of the programs as they are installed: nothing stops, nothing is read.

namespace vakdune::app {

void stopPointForTests(std::string_view /*step*/) {}

bool swappingDisabledForTests() {
  return false;
}

} // namespace vakdune::app
