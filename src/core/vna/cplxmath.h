#pragma once
// Complex arithmetic for impedances and raw VNA readings.
//
// Deliberately not std::complex: the calibration files and every displayed impedance were
// produced with these textbook formulas, and std::complex division scales its operands
// differently (results differ in the last bits and near overflow). Division by an exact zero
// throws rf::ArithmeticError instead of returning infinities, so callers can turn it into the
// 0+0j the displays expect.

#include <cmath>

namespace rf {

// Re and Im are ohms when the value is an impedance.
struct TRectComplex {
  double Re = 0.0;
  double Im = 0.0;

  friend bool operator==(const TRectComplex &, const TRectComplex &) = default;
};

constexpr TRectComplex RectComplex(double re, double im) {
  return {re, im};
}

inline double CAbs(TRectComplex z) {
  return std::sqrt(z.Re * z.Re + z.Im * z.Im);
}
constexpr double CSqrAbs(TRectComplex z) {
  return z.Re * z.Re + z.Im * z.Im;
}

constexpr TRectComplex CNeg(TRectComplex z) {
  return {-z.Re, -z.Im};
}
constexpr TRectComplex CAdd(TRectComplex a, TRectComplex b) {
  return {a.Re + b.Re, a.Im + b.Im};
}
constexpr TRectComplex CSub(TRectComplex a, TRectComplex b) {
  return {a.Re - b.Re, a.Im - b.Im};
}
constexpr TRectComplex CMul(TRectComplex a, TRectComplex b) {
  return {a.Re * b.Re - a.Im * b.Im, a.Re * b.Im + a.Im * b.Re};
}

// 1/z. Throws ArithmeticError when Re^2 + Im^2 is zero.
TRectComplex CInv(TRectComplex z);
// a/b. Throws ArithmeticError when b.Re^2 + b.Im^2 is zero.
TRectComplex CDiv(TRectComplex a, TRectComplex b);

} // namespace rf
