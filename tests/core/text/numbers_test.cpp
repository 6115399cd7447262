// Number formats: file text, parsing, display masks, rounding.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>

#include "base/errors.h"
#include "text/numtext.h"

namespace rf::text {
namespace {

// ---- FloatToStr ------------------------------------------------------------------------------

struct FloatText {
  double value;
  const char* text;
};

class FloatToStrForm : public testing::TestWithParam<FloatText> {};

TEST_P(FloatToStrForm, WritesGeneralFormLikeExistingFiles) {
  // FloatToStr writes at most 15 significant digits, drops trailing zeros, and uses "E" with no
  // plus sign or leading zeros for the exponent.
  EXPECT_EQ(FloatToStr(GetParam().value), GetParam().text);
}

// The exponent form starts below 1E-4 and from 1E15 up: 0.0001 stays plain while 1e-5 becomes
// "1E-5", and 999999999999999 stays plain while 1e15 becomes "1E15". 1234567890123456 has 16
// digits, so it is rounded to 15 in exponent form. Negative zero prints as "0".
INSTANTIATE_TEST_SUITE_P(
    Table, FloatToStrForm,
    testing::Values(FloatText{0, "0"}, FloatText{-0.0, "0"}, FloatText{1, "1"},
                    FloatText{-42, "-42"}, FloatText{123.456, "123.456"},
                    FloatText{0.1 + 0.2, "0.3"},           // binary noise beyond 15 digits
                    FloatText{1.0 / 3, "0.333333333333333"},
                    FloatText{2.0 / 3, "0.666666666666667"},
                    FloatText{0.0001, "0.0001"}, FloatText{0.000123, "0.000123"},
                    FloatText{1e-5, "1E-5"}, FloatText{1e-6, "1E-6"},
                    FloatText{-2.5e-7, "-2.5E-7"}, FloatText{1.5e20, "1.5E20"},
                    FloatText{123456789012345.0, "123456789012345"},
                    FloatText{999999999999999.0, "999999999999999"}, FloatText{1e15, "1E15"},
                    FloatText{1234567890123456.0, "1.23456789012346E15"},
                    FloatText{9999999999999999.0, "1E16"}, // rounding carries into the exponent
                    FloatText{446999997, "446999997"}, FloatText{-1e100, "-1E100"},
                    FloatText{std::numeric_limits<double>::infinity(), "INF"},
                    FloatText{-std::numeric_limits<double>::infinity(), "-INF"},
                    FloatText{std::numeric_limits<double>::quiet_NaN(), "NAN"}));

class FloatRoundTrip : public testing::TestWithParam<double> {};

TEST_P(FloatRoundTrip, ReadsBackTheSameValue) {
  const double v = GetParam();
  // These values have at most 15 significant digits, so the 15-digit text reads back to the
  // identical double.
  EXPECT_EQ(StrToFloat(FloatToStr(v)), v) << FloatToStr(v);
}

INSTANTIATE_TEST_SUITE_P(Table, FloatRoundTrip,
                         testing::Values(0.1, -0.7, 145.25e6, 1.23456789012345e-8,
                                         299792458.0, -7.5e-12, 0.0123456789012345,
                                         98765.4321012345, 1e-300, 2.5e300, 13.01));

// ---- Parsing ---------------------------------------------------------------------------------

struct ParsedFloat {
  const char* text;
  double value;
};

class StrToFloatAccepts : public testing::TestWithParam<ParsedFloat> {};

TEST_P(StrToFloatAccepts, StandardForms) {
  EXPECT_EQ(StrToFloat(GetParam().text), GetParam().value);
}

// Blanks around the number, explicit signs on the mantissa and the exponent, and a point with no
// digits on one side are all accepted. INF matches in any case.
INSTANTIATE_TEST_SUITE_P(Table, StrToFloatAccepts,
                         testing::Values(ParsedFloat{"1E-6", 1e-6}, ParsedFloat{"1e-6", 1e-6},
                                         ParsedFloat{" +1E+06\t", 1e6}, ParsedFloat{".5", 0.5},
                                         ParsedFloat{"-.5", -0.5}, ParsedFloat{"5.", 5},
                                         ParsedFloat{"1.5E20", 1.5e20}, ParsedFloat{"-0", 0},
                                         ParsedFloat{"1e-400", 0}, // underflow reads as zero
                                         ParsedFloat{"INF", HUGE_VAL},
                                         ParsedFloat{"-inf", -HUGE_VAL}));

// NaN never compares equal, hence the isnan check.
TEST(StrToFloat, ReadsNaN) { EXPECT_TRUE(std::isnan(StrToFloat("NAN"))); }

struct BadText {
  const char* text;
  // true sends the text to StrToInt, false to StrToFloat.
  bool integer;
  const char* message;
};

class ParseError : public testing::TestWithParam<BadText> {};

// The message must match exactly and quote the input as given.
TEST_P(ParseError, ThrowsConvertErrorWithTheText) {
  const BadText& p = GetParam();
  try {
    if (p.integer)
      StrToInt(p.text);
    else
      StrToFloat(p.text);
    FAIL() << "no error for '" << p.text << "'";
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), p.message);
  }
}

// Overflow ("1e400") is rejected although underflow reads as zero. A comma as decimal point and
// hex text fail too. On the integer side a decimal point, blanks alone, trailing letters, and one
// beyond either end of the 32-bit range all fail.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseError,
    testing::Values(BadText{"", false, "'' is not a valid floating point value"},
                    BadText{"1,5", false, "'1,5' is not a valid floating point value"},
                    BadText{"abc", false, "'abc' is not a valid floating point value"},
                    BadText{"+-1", false, "'+-1' is not a valid floating point value"},
                    BadText{"1e", false, "'1e' is not a valid floating point value"},
                    BadText{"1e400", false, "'1e400' is not a valid floating point value"},
                    BadText{"0x10", false, "'0x10' is not a valid floating point value"},
                    BadText{"1.0", true, "'1.0' is not a valid integer value"},
                    BadText{" ", true, "' ' is not a valid integer value"},
                    BadText{"12a", true, "'12a' is not a valid integer value"},
                    BadText{"2147483648", true, "'2147483648' is not a valid integer value"},
                    BadText{"-2147483649", true, "'-2147483649' is not a valid integer value"}));

// Both ends of the 32-bit range are accepted, and StrToInt64 reaches the 64-bit minimum. The Def
// variants return the default for bad or empty text.
TEST(StrToInt, AcceptsSignBlanksAndTheFull32BitRange) {
  EXPECT_EQ(StrToInt(" +25003600 "), 25003600);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
  EXPECT_EQ(StrToInt("-2147483648"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(StrToIntDef("x", 7), 7);
  EXPECT_EQ(StrToFloatDef("", 25003600), 25003600);
}

// ---- Display masks ---------------------------------------------------------------------------

struct MaskCase {
  const char* mask;
  double value;
  // Thousands separator to insert, possibly several bytes long.
  const char* sep;
  const char* text;
};

class FormatFloatMask : public testing::TestWithParam<MaskCase> {};

TEST_P(FormatFloatMask, RoundsHalfAwayFromZeroAndGroups) {
  const MaskCase& c = GetParam();
  EXPECT_EQ(FormatFloat(c.mask, c.value, c.sep), c.text) << c.mask << " " << c.value;
}

// "#0.0" with 9.96 carries into a new digit ("10.0"), and "#,##0" with 999.5 gains a separator
// ("1,000"). "# ### ##0" with 500 shows the literal spaces only between digits. "#0.0#" drops the
// optional second decimal when it is zero. A "#0" mask prints 1.5e20 in full, and infinity prints
// "INF" whatever the mask.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatFloatMask,
    testing::Values(
        // halves of the decimal value, whatever the binary value below or above them
        MaskCase{"#0.0", 0.05, ",", "0.1"}, MaskCase{"#0.0", 0.15, ",", "0.2"},
        MaskCase{"#0.0", 0.25, ",", "0.3"}, MaskCase{"#0.0", 0.35, ",", "0.4"},
        MaskCase{"#0.00", 2.675, ",", "2.68"}, MaskCase{"#0.00", 1.005, ",", "1.01"},
        MaskCase{"#0", 2.5, ",", "3"}, MaskCase{"#0", -2.5, ",", "-3"},
        MaskCase{"#0", 0.4999, ",", "0"}, MaskCase{"#0.0", 9.96, ",", "10.0"},
        // a value that rounds to zero has no sign
        MaskCase{"#0.0", -0.04, ",", "0.0"}, MaskCase{"#0", -0.0, ",", "0"},
        MaskCase{"#0.0", -0.05, ",", "-0.1"},
        // grouping
        MaskCase{"#,##0", 0, ",", "0"}, MaskCase{"#,##0", 999.5, ",", "1,000"},
        MaskCase{"#,##0", 1234567, ",", "1,234,567"},
        MaskCase{"#,##0", -1234.5, ",", "-1,235"},
        MaskCase{"#,##0", 1234567, ".", "1.234.567"},
        MaskCase{"#,##0", 1234567, "\xC2\xA0", "1\xC2\xA0" "234\xC2\xA0" "567"},
        MaskCase{"#,##0.0", 14999999.95, ",", "15,000,000.0"},
        MaskCase{"#,##0.0", -1234.56, " ", "-1 234.6"},
        // literal spaces inside the integer part
        MaskCase{"# ### ##0", 10000000, ",", "10 000 000"},
        MaskCase{"# ### ##0", 500, ",", "500"}, MaskCase{"# ### ##0", 1234, ",", "1 234"},
        MaskCase{"# ### ##0", 0, ",", "0"}, MaskCase{"# ### ##0", -7100000, ",", "-7 100 000"},
        MaskCase{"# ### ##0", 446999997, ",", "446 999 997"},
        // trailing literal text, optional decimals
        MaskCase{"#0.0 MHz", 145.25, ",", "145.3 MHz"}, MaskCase{"#0.0#", 1.2, ",", "1.2"},
        MaskCase{"#0.0#", 1.255, ",", "1.26"}, MaskCase{"#0", 1.5e20, ",", "150000000000000000000"},
        MaskCase{"#0.0", std::numeric_limits<double>::infinity(), ",", "INF"}));

// ---- Rounding and grouped integers ------------------------------------------------------------

struct Rounded {
  double value;
  int64_t result;
};

class RoundHalfEvenCase : public testing::TestWithParam<Rounded> {};

TEST_P(RoundHalfEvenCase, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(RoundHalfEven(GetParam().value), GetParam().result);
}

// 4.0e15 + 1 is exact in a double, so the result shows no precision lost in the conversion;
// 2.5000001 is no half, so it rounds up.
INSTANTIATE_TEST_SUITE_P(Table, RoundHalfEvenCase,
                         testing::Values(Rounded{0.5, 0}, Rounded{1.5, 2}, Rounded{2.5, 2},
                                         Rounded{3.5, 4}, Rounded{-2.5, -2}, Rounded{-3.5, -4},
                                         Rounded{2.5000001, 3}, Rounded{-0.4, 0},
                                         Rounded{9.5, 10}, Rounded{4.0e15 + 1, 4000000000000001}));

// NaN, infinity and 9.3e18, which lies above the int64 maximum, must throw instead of producing a
// wrapped or arbitrary integer.
TEST(RoundHalfEven, ValuesWithoutAnIntegerThrowArithmeticError) {
  EXPECT_THROW(RoundHalfEven(std::nan("")), ArithmeticError);
  EXPECT_THROW(RoundHalfEven(9.3e18), ArithmeticError);
  EXPECT_THROW(RoundHalfEven(-HUGE_VAL), ArithmeticError);
}

struct Groups {
  int64_t value;
  std::vector<int> widths;
  const char* text;
};

class ZeroPadGroupsCase : public testing::TestWithParam<Groups> {};

TEST_P(ZeroPadGroupsCase, PadsEachGroup) {
  EXPECT_EQ(ZeroPadGroups(GetParam().value, GetParam().widths), GetParam().text);
}

// Widths are taken from the left, and each group is zero-padded to its width and joined with ".".
// The first group is never cut: 1234567890 with {3, 3, 3} gives "1234.567.890". The sign comes
// before the padding ("-025.003.600").
INSTANTIATE_TEST_SUITE_P(
    Table, ZeroPadGroupsCase,
    testing::Values(Groups{5000000, {3, 3, 3}, "005.000.000"}, Groups{7100, {3, 3}, "007.100"},
                    Groups{1000000, {1, 3, 3}, "1.000.000"}, Groups{12, {3, 3}, "000.012"},
                    Groups{1234567890, {3, 3, 3}, "1234.567.890"}, // first group takes the rest
                    Groups{-25003600, {3, 3, 3}, "-025.003.600"},
                    Groups{0, {1, 3, 3}, "0.000.000"}));

// ---- Independence from the process locale ------------------------------------------------------

// Restores the C locale after the test, whatever happens inside it.
class GermanLocale : public testing::Test {
protected:
  // Both the C locale and the C++ global locale are switched, because the functions under test
  // could depend on either. The ASSERT stops the test when the locale is missing.
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "locale de_DE.UTF-8 is not installed; run scripts/install-deps.sh (locales-all)";
    std::locale::global(std::locale("de_DE.UTF-8"));
  }
  // Both locales go back to classic, so later tests run under "C" even after a failure.
  void TearDown() override {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
  }
};

TEST_F(GermanLocale, FormattingAndParsingIgnoreTheProcessLocale) {
  // Proves the locale really is active, so the checks below are not vacuous.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(FloatToStr(1234.5), "1234.5");
  EXPECT_EQ(FloatToStr(-2.5e-7), "-2.5E-7");
  EXPECT_EQ(StrToFloat("1234.5"), 1234.5);
  EXPECT_EQ(StrToFloat("1.5E20"), 1.5e20);
  // Under the comma locale the comma is still no decimal point.
  EXPECT_THROW(StrToFloat("1234,5"), ConvertError);
  EXPECT_EQ(StrToInt("-25003600"), -25003600);
  EXPECT_EQ(FormatFloat("#0.0 MHz", 145.25), "145.3 MHz");
  EXPECT_EQ(FormatFloat("#,##0", 1234567, "."), "1.234.567");
}

} // namespace
} // namespace rf::text
