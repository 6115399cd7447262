#include "graph/graphscale.h"

#include <cmath>

namespace rf {

namespace {

// Grid values may drift by rounding; a millionth of a step is far below one pixel.
constexpr double kStepTolerance = 1e-6;

int DigitsOfRounded(double t) {
  double r = std::round(t);
  int digits = 1;
  while (r >= 10 && digits < 400) {
    r /= 10;
    ++digits;
  }
  return digits;
}

// 10^e as exactly as a double allows (negative powers by division).
double Pow10(int e) {
  return e >= 0 ? std::pow(10.0, e) : 1.0 / std::pow(10.0, -e);
}

} // namespace

TGridStep GridStep(double lo, double hi, int lengthPx, double minSpacingPx) {
  TGridStep g;
  if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi) || lengthPx <= 0)
    return g;
  g.vpd = (hi - lo) / lengthPx;
  const double t = minSpacingPx * g.vpd;
  if (!(t > 0) || !std::isfinite(t))
    return g;
  const int n = DigitsOfRounded(t) - 1;
  // Candidates base * 0.001 ... base * 10 written as m * 10^(n - 3).
  static constexpr int kMantissa[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
  const double unit = Pow10(n - 3);
  g.step = kMantissa[12] * unit;
  for (int m : kMantissa) {
    const double s = n - 3 >= 0 ? m * unit : m / Pow10(3 - n);
    if (s >= t) {
      g.step = s;
      break;
    }
  }
  const double decade = 10 * Pow10(n);
  double start = std::trunc(lo / decade) * decade;
  // The first grid value at or above lo; at most 10^4 steps from the decade boundary.
  const double eps = g.step * kStepTolerance;
  const double k = lo >= 0 ? std::ceil((lo - start) / g.step - kStepTolerance)
                           : -std::floor((start - lo) / g.step + kStepTolerance);
  start += k * g.step;
  if (start < lo - eps) // rounding of the division: one more step
    start += g.step;
  g.start = start;
  g.ok = std::isfinite(g.start) && g.step > 0;
  return g;
}

bool GridValueInWindow(const TGridStep& g, double v, double hi) {
  return v <= hi + g.step * kStepTolerance;
}

int LabelDecimals(double step) {
  const double a = std::fabs(step);
  if (a < 0.01)
    return 3;
  if (a < 0.1)
    return 2;
  if (a < 1)
    return 1;
  return 0;
}

void KeepWindowInRange(double& lo, double& hi, double fullMin, double fullMax) {
  const double span = hi - lo;
  if (lo < fullMin) {
    lo = fullMin;
    hi = fullMin + span;
  }
  if (hi > fullMax) {
    hi = fullMax;
    lo = fullMax - span;
  }
}

} // namespace rf
