// The window-fit arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/window_fit.h"

namespace {

using korvex::shell::compute_window_fit;
using korvex::shell::WindowFit;
using korvex::shell::WorkArea;

// One parameter row holds the work area, the scale, the inner and framed outer sizes passed to
// compute_window_fit, and the expected result. name becomes the test's suffix.
struct FitCase {
  const char* name;
  WorkArea work;
  double scale;
  std::uint32_t inner_w, inner_h, outer_w, outer_h;
  WindowFit expected;
};

class ComputeWindowFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(ComputeWindowFit, ShrinksCentresAndBoundsTheMinimum) {
  const FitCase& c = GetParam();
  WindowFit fit = compute_window_fit(c.work, c.scale, c.inner_w, c.inner_h, c.outer_w, c.outer_h);
  // Streams the result's size, minimum and position, so a mismatch shows the actual values.
  EXPECT_EQ(fit, c.expected) << "got " << fit.width << "x" << fit.height << " min " << fit.min_width << "x"
                             << fit.min_height << " at " << fit.x << "," << fit.y;
}

// The zero, negative, infinite and NaN scale cases all expect kFullHd, the same result as scale
// 1.0 on the same screen.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Expected result for a 1920x1040 work area at scale 1 with a 1296x839 framed window: x 312 is
// (1920 − 1296) / 2, and y 100 is (1040 − 839) / 2 = 100.5 rounded down.
const WindowFit kFullHd{1280, 800, 900, 560, 312, 100};

// The name lambda turns each case's name into the test name, so names must be unique and contain
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComputeWindowFit,
    ::testing::Values(
        FitCase{"FitsAlready", {0, 0, 1920, 1040}, 1.0, 1280, 800, 1296, 839, kFullHd},
        FitCase{"ShrinksOnSmallScreen", {0, 0, 1366, 728}, 1.0, 1280, 800, 1296, 839, {1213, 616, 900, 560, 68, 36}},
        FitCase{"NoFrameYet", {0, 0, 1366, 768}, 1.0, 1280, 800, 1280, 800, {1229, 691, 900, 560, 68, 38}},
        FitCase{"OffsetWorkArea", {100, 50, 1366, 768}, 1.0, 1280, 800, 1280, 800, {1229, 691, 900, 560, 168, 88}},
        FitCase{"ScaleOneAndHalf", {0, 0, 2560, 1400}, 1.5, 1920, 1200, 1920, 1200, {1920, 1200, 1350, 840, 320, 100}},
        FitCase{"MinimumNeverAboveFit", {0, 0, 1280, 720}, 1.5, 1920, 1200, 1920, 1200, {1152, 648, 1152, 648, 64, 36}},
        FitCase{"ScaleTwo", {0, 0, 1366, 768}, 2.0, 2560, 1600, 2560, 1600, {1229, 691, 1229, 691, 68, 38}},
        FitCase{"ScaleZero", {0, 0, 1920, 1040}, 0.0, 1280, 800, 1296, 839, kFullHd},
        FitCase{"ScaleNegative", {0, 0, 1920, 1040}, -2.0, 1280, 800, 1296, 839, kFullHd},
        FitCase{"ScaleInfinite", {0, 0, 1920, 1040}, kInf, 1280, 800, 1296, 839, kFullHd},
        FitCase{"ScaleNaN", {0, 0, 1920, 1040}, kNaN, 1280, 800, 1296, 839, kFullHd},
        FitCase{"HugeScaleClampsMargins", {0, 0, 1920, 1040}, 1e12, 1280, 800, 1280, 800, {1, 1, 1, 1, 959, 519}},
        FitCase{"WorkAreaNarrowerThanFrame", {5, 5, 10, 10}, 1.0, 1280, 800, 1296, 839, {1, 1, 1, 1, 5, 5}},
        FitCase{"OuterSmallerThanInner", {0, 0, 1920, 1040}, 1.0, 1280, 800, 100, 100, {1280, 800, 900, 560, 320, 120}},
        FitCase{"NegativeOrigin", {-1920, 0, 1920, 1080}, 1.0, 1280, 800, 1280, 800, {1280, 800, 900, 560, -1600, 140}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
