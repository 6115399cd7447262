#pragma once
// Axis arithmetic of the graph: grid steps, label decimals, pixel rounding and keeping a
// zoomed window inside its full range. Pure functions, shared by the widget and its tests.

#include <cstdint>

namespace rf {

// The grid of one axis over the window lo .. hi drawn on lengthPx pixels.
struct TGridStep {
  bool ok = false;  // false: empty window (lo not below hi) or no pixels; no grid is drawn
  double vpd = 0;   // value per pixel
  double step = 0;  // distance between grid lines, 1, 2 or 5 times a power of ten
  double start = 0; // the first grid value at or above lo (within rounding)
};

// minSpacingPx is the smallest distance between grid lines in pixels (14 on the Y axes, one
// label width + 2 on the X axis). The step is the first of 0.001, 0.002, 0.005 ... 10 times
// 10^n (n + 1 = number of digits of the spacing in units, rounded to an integer) that is not
// smaller than the spacing; the first grid value is found from a multiple of 10^(n + 1).
TGridStep GridStep(double lo, double hi, int lengthPx, double minSpacingPx);

// Decimals of the labels of a grid with this step: 3 below 0.01, 2 below 0.1, 1 below 1,
// else 0.
int LabelDecimals(double step);

// The grid values of a step, without drift from repeated addition: start + k * step while it
// is not above hi (a value above hi by less than a millionth of a step still counts, so the
// last label of 0 .. 1 in steps of 0.05 is 1).
inline double GridValue(const TGridStep& g, int k) {
  return g.start + k * g.step;
}
bool GridValueInWindow(const TGridStep& g, double v, double hi);

// Nearest integer, halves to the even neighbour; NaN gives 0. Values beyond +-1e15 pixels
// (far beyond any zoom a 32-bit percentage allows) are clamped there, so that a segment from a
// far-away point still keeps its slope. Inline: it runs once per track point and paint.
inline int64_t NearestPx(double v) {
  if (!(v < 1e15))
    v = v != v ? 0.0 : 1e15; // NaN -> 0
  else if (v < -1e15)
    v = -1e15;
  // Adding and removing 1.5 * 2^52 rounds to an integer in the default (nearest-even) mode;
  // without -ffast-math the compiler keeps both operations.
  constexpr double kRound = 6755399441055744.0;
  return static_cast<int64_t>((v + kRound) - kRound);
}

// A pixel coordinate as an int for Qt; anything beyond +-1e9 is far off the picture anyway.
inline int ClampPx(int64_t v) {
  return static_cast<int>(v < -1000000000 ? -1000000000 : v > 1000000000 ? 1000000000 : v);
}

// Keeps a window of fixed span inside fullMin .. fullMax: a window below the range is moved
// up to start at fullMin, then one beyond the range is moved down to end at fullMax.
void KeepWindowInRange(double& lo, double& hi, double fullMin, double fullMax);

} // namespace rf
