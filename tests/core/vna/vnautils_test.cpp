/*
 * Checks the numeric and text helpers for impedance results: standing wave ratio from an impedance
 * with a reference and optional ceiling, guards against vanishing values, real scaling of complex
 * numbers, series-to-parallel conversion, and the unit and precision rules of the resistance, L/C
 * and impedance strings.
 */
#include "vna/vnautils.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace rf {
namespace {

struct SwrCase {
  TRectComplex z;
  double z0;
  double maxSwr;
  double expected;
};

class CalcSWRZ0Test : public testing::TestWithParam<SwrCase> {};

TEST_P(CalcSWRZ0Test, GivesTheStandingWaveRatio) {
  const SwrCase &c = GetParam();
  // Tolerance is relative, one part per million of the expected ratio.
  EXPECT_NEAR(CalcSWRZ0(c.z, c.z0, c.maxSwr), c.expected, 1e-6 * c.expected);
}

// A ceiling of zero or below means none; a full reflection then gives 1999999, which is (1 + g) /
// (1 - g) at g = 0.999999. For 50 + j50 on 50 ohms, g = j50 / (100 + j50), so |g|^2 = 2500 / 12500
// = 0.2 and SWR = (1 + 0.447) / (1 - 0.447) = 2.618.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalcSWRZ0Test,
    testing::Values(SwrCase{{50, 0}, 50, 10, 1.0},        // matched
                    SwrCase{{0, 0}, 50, 10, 10.0},        // short, capped at the ceiling
                    SwrCase{{0, 0}, 50, 0, 1999999.0},    // no ceiling: clamped reflection
                    SwrCase{{-20, 0}, 50, 0, 1999999.0},  // negative R counts as 0
                    SwrCase{{-50, 50}, 50, 0, 1999999.0}, // |g| = 1 after R -> 0
                    SwrCase{{100, 0}, 50, 0, 2.0},
                    SwrCase{{25, 0}, 50, -1, 2.0},          // negative ceiling = none
                    SwrCase{{50, 50}, 50, 0, 2.6180339887}, // g = sqrt(0.2)
                    SwrCase{{50, 50}, 50, 2, 2.0}, SwrCase{{75, 0}, 75, 10, 1.0},
                    SwrCase{{1e300, 1e300}, 50, 0, 1999999.0})); // NaN reflection clamped

// The numeric overload measures against 50 ohms with that number as ceiling; the settings overload
// takes reference and ceiling from TImpedanceSettings.
TEST(CalcSWR, UsesFiftyOhmOrTheProgramSettings) {
  const TRectComplex z{75, 0};
  EXPECT_DOUBLE_EQ(CalcSWR(z, 10), 1.5);
  EXPECT_DOUBLE_EQ(CalcSWR(z, TImpedanceSettings{}), 1.5);
  EXPECT_DOUBLE_EQ(CalcSWR(z, TImpedanceSettings{75, 10}), 1.0);
  EXPECT_DOUBLE_EQ(CalcSWR(RectComplex(0, 0), TImpedanceSettings{50, 3}), 3.0);
}

// Any magnitude under 1e-30 becomes +1e-30 whatever its sign. The complex form judges the value as
// a whole: 1e-31 - j1e-31 becomes 1e-30 + j0, while j2e-30 is kept despite its zero real part.
TEST(NonZero, ReplacesOnlyVanishingMagnitudes) {
  EXPECT_EQ(NonZero(0.0), 1e-30);
  EXPECT_EQ(NonZero(-1e-31), 1e-30);
  EXPECT_EQ(NonZero(-2e-30), -2e-30);
  EXPECT_EQ(NonZero(5.0), 5.0);
  EXPECT_EQ(CNonZero({1e-31, -1e-31}), RectComplex(1e-30, 0));
  EXPECT_EQ(CNonZero({0, 2e-30}), RectComplex(0, 2e-30));
}

TEST(CDivReal, ScalesAndRefusesZero) {
  EXPECT_EQ(CDivReal({3, -6}, 3), RectComplex(1, -2));
  EXPECT_EQ(CMulReal({3, -6}, -2), RectComplex(-6, 12));
  EXPECT_THROW(CDivReal({1, 1}, 0.0), ArithmeticError);
}

TEST(SerToPar, GivesTheParallelEquivalent) {
  // 10 + j20: R' = 500/10, X' = 500/20
  const TRectComplex p = SerToPar({10, 20});
  EXPECT_DOUBLE_EQ(p.Re, 50);
  EXPECT_DOUBLE_EQ(p.Im, 25);
  const TRectComplex n = SerToPar({30, -40});
  EXPECT_DOUBLE_EQ(n.Re, 2500.0 / 30);
  EXPECT_DOUBLE_EQ(n.Im, -62.5);
  // A zero reactance or zero resistance stays zero in the result rather than being divided by.
  EXPECT_EQ(SerToPar({50, 0}), RectComplex(50, 0));
  EXPECT_EQ(SerToPar({0, -12}), RectComplex(0, -12));
}

struct TextCase {
  double value;
  const char *expected;
};

class RToStrTest : public testing::TestWithParam<TextCase> {};

TEST_P(RToStrTest, ChoosesUnitAndMaskOnTheUnroundedValue) {
  EXPECT_EQ(RToStr(GetParam().value), GetParam().expected);
}

// Zero gives empty text. Unit and digits follow the unrounded value: 999.9 stays in ohms and
// rounds to 1000R, 9.96 takes the one-decimal form of values under 10 and shows 10.0R, and
// negatives, being under 10, also keep a decimal.
INSTANTIATE_TEST_SUITE_P(Cases, RToStrTest,
                         testing::Values(TextCase{0, ""}, TextCase{47, "47R"},
                                         TextCase{4.7, "4.7R"}, TextCase{999.9, "1000R"},
                                         TextCase{1000, "1.0kR"}, TextCase{9.96, "10.0R"},
                                         TextCase{1500, "1.5kR"}, TextCase{22000, "22kR"},
                                         TextCase{-5, "-5.0R"}, TextCase{-50, "-50.0R"}));

class LCToStrAt1MHz : public testing::TestWithParam<TextCase> {};

TEST_P(LCToStrAt1MHz, ShowsInductanceOrCapacitance) {
  EXPECT_EQ(LCToStr(1000000, GetParam().value), GetParam().expected);
}

// Positive reactance is inductance X / (2 pi f), negative is capacitance 1 / (2 pi f |X|); the
// unit is chosen before rounding, so 999.7 pF shows 1000pF while 1000.03 pF shows 1.0nF.
INSTANTIATE_TEST_SUITE_P(Cases, LCToStrAt1MHz,
                         testing::Values(TextCase{0, ""}, TextCase{62.83, "10.0uH"}, // 9999.7 nH
                                         TextCase{-159.15, "1.0nF"},                 // 1000.03 pF
                                         TextCase{-159.2, "1000pF"},                 // 999.7 pF
                                         TextCase{0.942478, "150nH"},                // 150 nH
                                         TextCase{13.823, "2.2uH"},                  // 2.2 uH
                                         TextCase{-3386.28, "47pF"},                 // 47 pF
                                         TextCase{-106.103, "1.5nF"},                // 1.5 nF
                                         TextCase{-33862.8, "4.7pF"}));              // 4.7 pF

// Zero reactance returns empty text before any division, so only a nonzero one at 0 Hz throws.
TEST(LCToStr, ZeroFrequencyIsAnArithmeticError) {
  EXPECT_THROW(LCToStr(0, 10.0), ArithmeticError);
  EXPECT_EQ(LCToStr(0, 0.0), "");
}

TEST(ZToStr, SignFollowsTheImaginaryPartNotItsDigits) {
  // -0.04 rounds to 0.0 yet keeps the minus sign taken from the imaginary part.
  EXPECT_EQ(ZToStr({50, -0.04}), "50.0-0.0j");
  EXPECT_EQ(ZToStr({50, 0}), "50.0+0.0j");
  EXPECT_EQ(ZToStr({12.5, -3.2}), "12.5-3.2j");
  EXPECT_EQ(ZToStr({1234.56, 7.25}), "1234.6+7.3j"); // halves away from zero
}

} // namespace
} // namespace rf
