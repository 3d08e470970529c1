#include "app/install/ExtractionProgress.h"

#include <gtest/gtest.h>

using vakdune::app::ExtractionProgress;

namespace {

TEST(ExtractionProgress, GaugesRoundHalfwayValuesToEven) {
  const struct {
    double progress;
    int shown;
  } cases[] = {{0.0, 0},   {33.3, 33}, {99.6, 100},  {50.5, 50},
               {51.5, 52}, {66.7, 67}, {100.0, 100}, {-0.4, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractionProgress::gaugePercent(c.progress), c.shown) << c.progress;
  }
}

TEST(ExtractionProgress, FileLabelShowsTheNameAsTheCodePageCan) {
  EXPECT_EQ(ExtractionProgress::fileLabel(u"sub\\x.dat"), "更新杀毒软件病毒库sub\\x.dat");
  EXPECT_EQ(ExtractionProgress::fileLabel(u"病毒.dat"), "更新杀毒软件病毒库病毒.dat");
  EXPECT_EQ(ExtractionProgress::fileLabel(u"\u05D0.dat"), "更新杀毒软件病毒库?.dat");
}

} // namespace
