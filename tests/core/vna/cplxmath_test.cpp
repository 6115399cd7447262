/*
 * Checks the rectangular complex helpers against results worked by hand. It also expects
 * ArithmeticError, not an infinity, whenever a divisor is exactly zero, negative zero included.
 */
#include "vna/cplxmath.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace rf {
namespace {

TEST(CplxMath, ProductAndQuotientFollowTheTextbookFormulas) {
  const TRectComplex a{1, 2}, b{3, 4};
  // (1+2j)(3+4j) = 3 + 4j + 6j + 8j² = -5+10j.
  EXPECT_EQ(CMul(a, b), RectComplex(-5, 10));
  // (1+2j)/(3+4j) = (11+2j)/25
  const TRectComplex q = CDiv(a, b);
  EXPECT_DOUBLE_EQ(q.Re, 0.44);
  EXPECT_DOUBLE_EQ(q.Im, 0.08);
  const TRectComplex inv = CInv({0, 2});
  EXPECT_DOUBLE_EQ(inv.Re, 0.0);
  EXPECT_DOUBLE_EQ(inv.Im, -0.5);
  EXPECT_DOUBLE_EQ(CAbs({3, -4}), 5.0);
  EXPECT_DOUBLE_EQ(CSqrAbs({3, -4}), 25.0);
  // (1+2j)+(3+4j) = 4+6j; subtracting the negation of 3+4j adds it back, giving 7+10j.
  EXPECT_EQ(CSub(CAdd(a, b), CNeg(b)), RectComplex(7, 10));
}

TEST(CplxMath, DivisionByZeroRaisesInsteadOfReturningInfinity) {
  EXPECT_THROW(CDiv({1, 1}, {0, 0}), ArithmeticError);
  EXPECT_THROW(CDiv({0, 0}, {-0.0, 0}), ArithmeticError);
  EXPECT_THROW(CInv({0, 0}), ArithmeticError);
  // A tiny but non-zero divisor is a legitimate, finite quotient.
  EXPECT_DOUBLE_EQ(CDiv({1, 0}, {1e-100, 0}).Re, 1e100);
}

} // namespace
} // namespace rf
