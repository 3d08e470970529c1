#include "app/window/Application.h"

#include <gtest/gtest.h>

// The program's own application object, so that the handling of errors that escape a
// handler is tested as the program runs it; offscreen, so no display is needed.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const vakdune::app::Application application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
