/*
 * Implements the complex helpers, SWR, series-to-parallel conversion and the unit texts declared
 * alongside. NonZero and CNonZero replace near-zero denominators with 1e-30, and CalcSWRZ0 clamps
 * the reflection magnitude so the SWR formula never divides by zero. The text functions switch to
 * kR, nF or uH once a value reaches 1000, and ValueWithUnit drops the decimal at ten and above.
 */
#include "vna/vnautils.h"

#include <cmath>
#include <numbers>
#include <string_view>

#include "base/errors.h"
#include "text/numtext.h"

namespace rf {

namespace {

constexpr double kTiny = 1e-30;
// (1 + 0.999999) / (1 - 0.999999) is 1999999, the largest SWR that CalcSWRZ0 can return before any
// MaxSWR cap.
constexpr double kMaxReflection = 0.999999;

// Values of ten and above need no decimal.
std::string ValueWithUnit(double value, std::string_view unit) {
  return text::FormatFloat(value >= 10 ? "#0" : "#0.0", value) + std::string(unit);
}

} // namespace

TRectComplex CDivReal(TRectComplex z, double k) {
  if (k == 0.0)
    throw ArithmeticError();
  return {z.Re / k, z.Im / k};
}

double NonZero(double x) {
  return std::abs(x) < kTiny ? kTiny : x;
}

TRectComplex CNonZero(TRectComplex z) {
  return CAbs(z) < kTiny ? TRectComplex{kTiny, 0.0} : z;
}

double CalcSWRZ0(TRectComplex Z, double Z0, double MaxSWR) {
  const double r = Z.Re < 0 ? 0.0 : Z.Re;
  const double x = Z.Im;
  double g = std::sqrt(((r - Z0) * (r - Z0) + x * x) / NonZero((r + Z0) * (r + Z0) + x * x));
  if (!(g <= kMaxReflection)) // also catches NaN
    g = kMaxReflection;
  const double swr = (1 + g) / (1 - g);
  if (MaxSWR > 0 && swr > MaxSWR)
    return MaxSWR;
  return swr;
}

double CalcSWR(TRectComplex Z, double MaxSWR) {
  return CalcSWRZ0(Z, kDefaultSystemZ0, MaxSWR);
}

TRectComplex SerToPar(TRectComplex Z) {
  if (Z.Re == 0.0 || Z.Im == 0.0)
    return Z;
  // k = (R² + X²) / (RX), so the result is (R² + X²) / X as Re and (R² + X²) / R as Im; for
  // example, R = X = 50 gives k = 2 and 100 + j100.
  const double k = Z.Re / Z.Im + Z.Im / Z.Re;
  return {Z.Im * k, Z.Re * k};
}

std::string RToStr(double R) {
  if (R == 0.0)
    return {};
  if (R >= 1000)
    return ValueWithUnit(R / 1000, "kR");
  return ValueWithUnit(R, "R");
}

std::string LCToStr(int32_t Freq, double X) {
  if (X == 0.0)
    return {};
  if (Freq == 0)
    throw ArithmeticError();
  const double omega = 2 * std::numbers::pi * Freq;
  if (X < 0) {
    const double pf = -1e12 / (X * omega);
    return pf >= 1000 ? ValueWithUnit(pf / 1000, "nF") : ValueWithUnit(pf, "pF");
  }
  const double nh = X * 1e9 / omega;
  return nh >= 1000 ? ValueWithUnit(nh / 1000, "uH") : ValueWithUnit(nh, "nH");
}

std::string ZToStr(TRectComplex Z) {
  return text::FormatFloat("#0.0", Z.Re) + (Z.Im >= 0 ? "+" : "-") +
         text::FormatFloat("#0.0", std::abs(Z.Im)) + "j";
}

} // namespace rf
