#include "graph/graphscale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rf {
namespace {

struct GridCase {
  double lo, hi;
  int lengthPx;
  double spacingPx;
  double step;
  double start;
  int decimals;
  int labels; // grid values inside lo .. hi
};

class GridStepTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridStepTest, ChoosesStepStartDecimalsAndLabels) {
  const GridCase& c = GetParam();
  const TGridStep g = GridStep(c.lo, c.hi, c.lengthPx, c.spacingPx);
  ASSERT_TRUE(g.ok);
  EXPECT_DOUBLE_EQ(g.vpd, (c.hi - c.lo) / c.lengthPx);
  EXPECT_DOUBLE_EQ(g.step, c.step);
  EXPECT_NEAR(g.start, c.start, c.step * 1e-9);
  EXPECT_EQ(LabelDecimals(g.step), c.decimals);
  int labels = 0;
  while (GridValueInWindow(g, GridValue(g, labels), c.hi))
    ++labels;
  EXPECT_EQ(labels, c.labels);
}

INSTANTIATE_TEST_SUITE_P(Axes, GridStepTest,
                         ::testing::Values(
                             // Y 0 .. 100 on 300 px: spacing 4.67 written "5" -> step 5.
                             GridCase{0, 100, 300, 14, 5, 0, 0, 21},
                             // Y 0 .. 1 on 300 px: spacing 0.047 written "0" -> step 0.05, two
                             // decimals; the label at exactly 1 is kept despite rounding.
                             GridCase{0, 1, 300, 14, 0.05, 0, 2, 21},
                             // Starts below zero: from -7.3 in steps of 2 the first label is -6.
                             GridCase{-7.3, 20.7, 300, 14, 2, -6, 0, 14},
                             // Wavelark's level axis and frequency axis.
                             GridCase{-40, 5, 425, 14, 2, -40, 0, 23},
                             GridCase{1e6, 30e6, 860, 62, 5e6, 5e6, 0, 6},
                             // Small windows after zooming.
                             GridCase{0.97, 1.13, 425, 14, 0.01, 0.97, 2, 17},
                             GridCase{-0.0042, 0.0031, 200, 14, 0.001, -0.004, 3, 8},
                             GridCase{14195000, 14205000, 800, 60, 1000, 14195000, 0, 11}));

TEST(GridStep, EmptyOrInvertedWindowsHaveNoGrid) {
  EXPECT_FALSE(GridStep(5, 5, 300, 14).ok);
  EXPECT_FALSE(GridStep(5, 1, 300, 14).ok);
  EXPECT_FALSE(GridStep(0, 1, 0, 14).ok);
  EXPECT_FALSE(GridStep(0, INFINITY, 300, 14).ok);
}

TEST(LabelDecimals, ByStepSize) {
  const std::pair<double, int> cases[] = {{0.001, 3}, {0.005, 3}, {0.01, 2}, {0.05, 2},
                                          {0.1, 1},   {0.5, 1},   {1, 0},    {2e6, 0}};
  for (const auto& [step, decimals] : cases)
    EXPECT_EQ(LabelDecimals(step), decimals) << step;
}

TEST(NearestPx, HalvesGoToTheEvenNeighbour) {
  const std::pair<double, int64_t> cases[] = {{2.5, 2},     {3.5, 4},
                                              {-2.5, -2},   {-3.5, -4},
                                              {0.49999, 0}, {1e300, 1000000000000000},
                                              {NAN, 0},     {-1e12, -1000000000000}};
  for (const auto& [v, want] : cases)
    EXPECT_EQ(NearestPx(v), want) << v;
  EXPECT_EQ(ClampPx(NearestPx(-1e12)), -1000000000);
}

TEST(KeepWindowInRange, MovesTheWindowBackKeepingItsSpan) {
  struct Case {
    double lo, hi, wantLo, wantHi;
  };
  // A window wider than the range is moved up first, then down: it ends at the maximum.
  const Case cases[] = {{-5, 5, 0, 10}, {95, 105, 90, 100}, {20, 30, 20, 30}, {-10, 110, -20, 100}};
  for (const Case& c : cases) {
    double lo = c.lo, hi = c.hi;
    KeepWindowInRange(lo, hi, 0, 100);
    EXPECT_EQ(lo, c.wantLo);
    EXPECT_EQ(hi, c.wantHi);
  }
}

} // namespace
} // namespace rf
