/*
 * Computes the complex reciprocal and quotient by the textbook formulas, dividing by |b|², and
 * throws ArithmeticError when that squared magnitude is exactly zero.
 */
#include "vna/cplxmath.h"

#include "base/errors.h"

namespace rf {

TRectComplex CInv(TRectComplex z) {
  const double d = z.Re * z.Re + z.Im * z.Im;
  if (d == 0.0)
    throw ArithmeticError();
  return {z.Re / d, -z.Im / d};
}

TRectComplex CDiv(TRectComplex a, TRectComplex b) {
  const double d = b.Re * b.Re + b.Im * b.Im;
  if (d == 0.0)
    throw ArithmeticError();
  return {(a.Re * b.Re + a.Im * b.Im) / d, (a.Im * b.Re - a.Re * b.Im) / d};
}

} // namespace rf
