// Matching networks: impedance through a network, the L match, templates, element texts and the
// .mvna file.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/matching.h"
#include "base/errors.h"
#include "vna/vnautils.h"

namespace rf {
namespace {

namespace fs = std::filesystem;
constexpr double kTwoPi = 6.283185307179586477;

// Field order: connection, element kind, value in henry or farad.
TLCItem SerL(double h) {
  return {ctSeries, xtInductor, h};
}
TLCItem ParL(double h) {
  return {ctParallel, xtInductor, h};
}
TLCItem SerC(double f) {
  return {ctSeries, xtCapacitor, f};
}
TLCItem ParC(double f) {
  return {ctParallel, xtCapacitor, f};
}

// ---- CalcMatchedZ ------------------------------------------------------------------------------

struct MatchedZCase {
  const char* name;
  double freq;
  TRectComplex load;
  TMatchNetwork net;
  TRectComplex expected;
};

class MatchedZ : public testing::TestWithParam<MatchedZCase> {};

TEST_P(MatchedZ, MatchesClosedForm) {
  const MatchedZCase& c = GetParam();
  const TRectComplex z = CalcMatchedZ(c.freq, c.load, c.net);
  // The tolerance is relative to the size of the expected value, with a floor of 1e-9 ohm.
  const double tol = 1e-9 * (1 + std::abs(c.expected.Re) + std::abs(c.expected.Im));
  EXPECT_NEAR(z.Re, c.expected.Re, tol);
  EXPECT_NEAR(z.Im, c.expected.Im, tol);
}

// About 0.314. The 50 ohm load across 1 nF gives 50/(1 + jQ) = 50(1 - jQ)/(1 + Q²).
const double kQ = kTwoPi * 1e6 * 1e-9 * 50; // omega C R of 1 nF across 50 ohm at 1 MHz
const double kW7 = kTwoPi * 7e6;

// Elements apply in order from net[0], which sits at the load. ParL(0) shorts the 50 + j10 load
// before SerL adds jωL = j2π. A zero parallel capacitance is an open and leaves the load
// unchanged. The resonant tank uses C = 1/(ω²L), so its admittance cancels. The pi uses C =
// 1/(100ω) and L = 100/ω.
INSTANTIATE_TEST_SUITE_P(
    Networks, MatchedZ,
    testing::Values(
        MatchedZCase{"SeriesL", 1e6, {50, 0}, {SerL(1e-6)}, {50, kTwoPi}},
        MatchedZCase{"SeriesC", 1e6, {50, 0}, {SerC(1e-10)}, {50, -1 / (kTwoPi * 1e6 * 1e-10)}},
        MatchedZCase{"ParallelC",
                     1e6,
                     {50, 0},
                     {ParC(1e-9)},
                     {50 / (1 + kQ * kQ), -50 * kQ / (1 + kQ * kQ)}},
        // A parallel tank at resonance is invisible.
        MatchedZCase{"ResonantTank",
                     1e6,
                     {30, -20},
                     {ParL(1e-6), ParC(1 / (std::pow(kTwoPi * 1e6, 2) * 1e-6))},
                     {30, -20}},
        // Pi of 100 ohm reactances: a quarter-wave transformer, 50 -> 100^2 / 50.
        MatchedZCase{"QuarterWavePi",
                     7e6,
                     {50, 0},
                     {ParC(1 / (100 * kW7)), SerL(100 / kW7), ParC(1 / (100 * kW7))},
                     {200, 0}},
        MatchedZCase{
            "ZeroParallelReactanceShorts", 1e6, {50, 10}, {ParL(0), SerL(1e-6)}, {0, kTwoPi}},
        MatchedZCase{"ZeroLoadThroughParallelStaysZero",
                     1e6,
                     {0, 0},
                     {ParC(1e-10), SerL(1e-6)},
                     {0, kTwoPi}},
        MatchedZCase{"OpenParallelCapacitorIsAbsent", 1e6, {50, 10}, {ParC(0)}, {50, 10}},
        MatchedZCase{
            "OpenSeriesCapacitorGivesZero", 1e6, {50, 10}, {SerC(0), SerL(1e-6)}, {0, kTwoPi}},
        MatchedZCase{"EmptyNetwork", 1e6, {12, -34}, {}, {12, -34}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- CalcLMatch --------------------------------------------------------------------------------

using LMatchCase = std::tuple<TRectComplex, bool>; // load, low-pass

class LMatch : public testing::TestWithParam<LMatchCase> {};

TEST_P(LMatch, GivesSwrOneAtTheDesignFrequency) {
  // The second tuple field selects a low-pass network.
  const auto [load, lowpass] = GetParam();
  for (double r0 : {50.0, 75.0}) {
    const TMatchNetwork net = CalcLMatch(14.1e6, load, lowpass, r0);
    ASSERT_EQ(net.size(), 2u);
    // Low-pass networks carry series L / parallel C, high-pass series C / parallel L.
    const TLCItem& e1 = net[1];
    // Low-pass: the series element is the inductor. High-pass: the parallel element is.
    EXPECT_EQ(e1.xtype == xtInductor, (e1.conn == ctSeries) == lowpass);
    EXPECT_GT(e1.value, 0);
    // net[0] may be 0: for a load with R = R0, such as 50 - j30, only the series part is needed.
    EXPECT_GE(net[0].value, 0);
    const TRectComplex z = CalcMatchedZ(14.1e6, load, net);
    EXPECT_NEAR(z.Re, r0, 1e-6 * r0) << load.Re << "+j" << load.Im;
    EXPECT_NEAR(z.Im, 0, 1e-6 * r0);
    EXPECT_NEAR(CalcSWRZ0(z, r0, 0), 1, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loads, LMatch,
    testing::Combine(testing::Values(TRectComplex{100, 0}, TRectComplex{25, 0},
                                     TRectComplex{100, 50}, TRectComplex{10, -30},
                                     TRectComplex{200, -300}, TRectComplex{30, 40},
                                     TRectComplex{20, -10}, TRectComplex{5, 120},
                                     TRectComplex{50, -30}), // R = R0: no parallel part
                     testing::Bool()),
    [](const auto& info) {
      const TRectComplex z = std::get<0>(info.param);
      // For example R10m30Lowpass for 10 - j30.
      return "R" + std::to_string(static_cast<int>(z.Re)) + (z.Im < 0 ? "m" : "p") +
             std::to_string(static_cast<int>(std::abs(z.Im))) +
             (std::get<1>(info.param) ? "Lowpass" : "Highpass");
    });

struct LMatchValuesCase {
  const char* name;
  double r;
  bool lowpass;
  TMatchNetwork expected;
};

class LMatchValues : public testing::TestWithParam<LMatchValuesCase> {};

// Q = sqrt(100/50 - 1) = 1. The 100 ohm side takes a parallel reactance of R/Q = 100 ohm, so C =
// 1/(2π·10e6·100) = 159.2 pF. The series reactance is 50 ohm, so L = 795.8 nH. For 25 ohm the
// series reactance 25 ohm sits at the load: L = 397.9 nH, with a parallel 50 ohm of C = 318.3 pF.
TEST_P(LMatchValues, ResistiveLoadAtTenMHzToFifty) {
  const TMatchNetwork net = CalcLMatch(10e6, {GetParam().r, 0}, GetParam().lowpass, 50);
  ASSERT_EQ(net.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(net[i].conn, GetParam().expected[i].conn) << i;
    EXPECT_EQ(net[i].xtype, GetParam().expected[i].xtype) << i;
    // Tolerance: 0.1 % of each expected value.
    EXPECT_NEAR(net[i].value, GetParam().expected[i].value, 1e-3 * GetParam().expected[i].value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loads, LMatchValues,
    testing::Values(LMatchValuesCase{"LPF100", 100, true, {ParC(159.2e-12), SerL(795.8e-9)}},
                    LMatchValuesCase{"HPF100", 100, false, {ParL(1.592e-6), SerC(318.3e-12)}},
                    LMatchValuesCase{"LPF25", 25, true, {SerL(397.9e-9), ParC(318.3e-12)}},
                    LMatchValuesCase{"HPF25", 25, false, {SerC(636.6e-12), ParL(795.8e-9)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LMatchRefusal, LoadWithoutPositiveResistanceOrBadGoal) {
  // The calls are refused for zero or negative load resistance, a zero goal and a zero frequency.
  EXPECT_THROW(CalcLMatch(7e6, {0, 20}, true, 50), Error);
  EXPECT_THROW(CalcLMatch(7e6, {-5, 0}, false, 50), Error);
  EXPECT_THROW(CalcLMatch(7e6, {50, 0}, true, 0), Error);
  EXPECT_THROW(CalcLMatch(0, {50, 10}, true, 50), Error);
}

// ---- Templates ---------------------------------------------------------------------------------

TEST(MatchTemplates, FixedTemplatesFromTheAntennaSide) {
  const std::vector<TMatchPoint> one{{7000000, {30, 20}}};
  const TLCItem c = ParC(kDefaultCapacitance), l = SerL(kDefaultInductance);
  // Without points, BuildMatchTemplate returns no value, as the last check shows.
  EXPECT_EQ(BuildMatchTemplate(mtClassicPi, one, {}, 50), (TMatchNetwork{c, l, c}));
  EXPECT_EQ(BuildMatchTemplate(mtTwoStagePi, one, {}, 50), (TMatchNetwork{c, l, c, l, c}));
  const TLCItem sc = SerC(kDefaultCapacitance), pl = ParL(kDefaultInductance);
  EXPECT_EQ(BuildMatchTemplate(mtTwoStageHPF, one, {}, 50), (TMatchNetwork{sc, pl, sc, pl, sc}));
  EXPECT_FALSE(BuildMatchTemplate(mtClassicPi, {}, {}, 50).has_value());
}

TEST(MatchTemplates, LMatchUsesFirstCheckedPointOrFirstPoint) {
  const std::vector<TMatchPoint> pts{
      {7000000, {100, 0}}, {14000000, {25, 10}}, {21000000, {12, -40}}};
  const bool someChecked[] = {false, true, true};
  const bool noneChecked[] = {false, false, false};
  // Point 0 is unchecked, so the first checked point, 14 MHz at 25 + j10, drives the L match.
  EXPECT_EQ(BuildMatchTemplate(mtLPF, pts, someChecked, 50),
            CalcLMatch(14000000, {25, 10}, true, 50));
  // When no point is checked, the first point is used.
  EXPECT_EQ(BuildMatchTemplate(mtHPF, pts, noneChecked, 75),
            CalcLMatch(7000000, {100, 0}, false, 75));
  EXPECT_FALSE(BuildMatchTemplate(mtLPF, {}, {}, 50).has_value());
}

TEST(MatchTemplates, GoalMustBeAnInteger) {
  // Only integer text is accepted. Anything else, including the empty string, yields 50.
  EXPECT_EQ(MatchGoalFromText("75"), 75);
  EXPECT_EQ(MatchGoalFromText("75.5"), 50);
  EXPECT_EQ(MatchGoalFromText("abc"), 50);
  EXPECT_EQ(MatchGoalFromText(""), 50);
}

struct ValueTextCase {
  TLCItem item;
  const char* text;
};

class ElementText : public testing::TestWithParam<ValueTextCase> {};

TEST_P(ElementText, UsesUnitStepAndMask) {
  // In these cases, values below 10 in the chosen unit get one decimal and larger ones none. A
  // zero value gives empty text.
  EXPECT_EQ(GetParam().item.AsStringValue(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ElementText,
    testing::Values(ValueTextCase{SerC(1e-10), "100pF"}, ValueTextCase{ParL(1e-6), "1.0uH"},
                    ValueTextCase{SerL(7.958e-7), "796nH"}, ValueTextCase{ParC(1.5e-9), "1.5nF"},
                    ValueTextCase{SerC(4.7e-12), "4.7pF"}, ValueTextCase{SerL(2.2e-5), "22uH"},
                    ValueTextCase{SerL(9.9996e-7), "1000nH"}, // unit chosen before rounding
                    ValueTextCase{ParC(0), ""}));

struct WheelCase {
  const char* name;
  TLCItem item;
  int delta;
  bool taken;
  double value;
};

class WheelTuning : public testing::TestWithParam<WheelCase> {};

TEST_P(WheelTuning, OneStepPerEventNeverDownToZero) {
  TLCItem item = GetParam().item;
  // One step per event whatever the delta: 1 pF for these capacitors, 0.1 uH for the 1 uH
  // inductor. A step that would go below the smallest value returns false and leaves the value
  // unchanged.
  EXPECT_EQ(WheelTune(item, GetParam().delta), GetParam().taken);
  EXPECT_NEAR(item.value, GetParam().value, 1e-20);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WheelTuning,
    testing::Values(WheelCase{"CapacitorUp", SerC(1e-10), 120, true, 101e-12},
                    WheelCase{"CapacitorDownAnyDelta", ParC(1e-10), -720, true, 99e-12},
                    WheelCase{"OnePicofaradDownStays", SerC(1e-12), -120, false, 1e-12},
                    WheelCase{"InductorUp", SerL(1e-6), 1, true, 1.1e-6},
                    WheelCase{"SmallInductorDownStays", ParL(5e-8), -120, false, 5e-8}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- .mvna file --------------------------------------------------------------------------------

class MatchFile : public testing::Test {
protected:
  void SetUp() override {
    // Each test gets its own directory under the gtest temp dir, named after the test. TearDown
    // deletes it.
    dir_ = fs::path(testing::TempDir()) /
           ("mvna_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path() const { return (dir_ / "net.mvna").string(); }
  std::string Write(const std::string& content) const {
    // Binary mode keeps "\r\n" bytes unchanged on every platform.
    std::ofstream(Path(), std::ios::binary) << content;
    return Path();
  }
  std::string Read() const {
    std::ifstream in(Path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path dir_;
};

TEST_F(MatchFile, SavesTabSeparatedLinesAndLoadsThemBack) {
  const TMatchNetwork net{ParC(1e-10), SerL(1e-6), ParC(2.2e-11)};
  const std::vector<TMatchPoint> pts{{7050000, {35.5, -12.25}}, {7150000, {48, 3}}};
  SaveMatchFile(Path(), net, pts);
  // Element count, then connection, kind and value per line (1 = parallel or capacitor, 0 = series
  // or inductor), then point count, then frequency, R and X per line. Values are written in E
  // notation and lines end in CRLF.
  EXPECT_EQ(Read(), "3\r\n1\t1\t1E-10\r\n0\t0\t1E-6\r\n1\t1\t2.2E-11\r\n2\r\n"
                    "7050000\t35.5\t-12.25\r\n7150000\t48\t3\r\n");
  const TMatchFile back = LoadMatchFile(Path());
  EXPECT_EQ(back.network, net);
  EXPECT_EQ(back.points, pts);
}

TEST_F(MatchFile, ReadsLfLinesAndIgnoresWhatFollows) {
  // LF-only line ends load too, and text after the declared points is ignored.
  const TMatchFile f = LoadMatchFile(Write("1\n0\t1\t4.7E-11\n0\nextra\n"));
  EXPECT_EQ(f.network, (TMatchNetwork{SerC(4.7e-11)}));
  EXPECT_TRUE(f.points.empty());
}

struct BadMatchFileCase {
  const char* name;
  const char* content;
  const char* messagePart;
};

class BadMatchFile : public MatchFile, public testing::WithParamInterface<BadMatchFileCase> {};

// Only ConvertError counts. Its message must quote the offending text or say the file ends too
// early.
TEST_P(BadMatchFile, IsRefusedWithConversionError) {
  try {
    LoadMatchFile(Write(GetParam().content));
    FAIL() << "loaded";
  } catch (const ConvertError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().messagePart), std::string::npos) << e.what();
  }
}

// A count of 1000000000 fails because the file ends too early, not on its size.
INSTANTIATE_TEST_SUITE_P(
    Files, BadMatchFile,
    testing::Values(
        BadMatchFileCase{"ValueNotNumber", "1\r\n0\t0\t1u\r\n0\r\n", "'1u'"},
        BadMatchFileCase{"CountNotInteger", "x\r\n", "'x'"},
        BadMatchFileCase{"UnknownElementKind", "1\r\n0\t2\t1E-6\r\n0\r\n", "'2'"},
        BadMatchFileCase{"MissingField", "1\r\n0\t0\r\n0\r\n", "'0\t0'"},
        BadMatchFileCase{"NegativeCount", "-1\r\n0\r\n", "'-1'"},
        BadMatchFileCase{"CountBeyondFile", "1000000000\r\n0\t0\t1E-6\r\n", "ends too early"},
        BadMatchFileCase{"MissingPointCount", "1\r\n0\t0\t1E-6\r\n", "ends too early"},
        BadMatchFileCase{"PointImpedanceNotNumber", "0\r\n1\r\n7000000\t50\tj3\r\n", "'j3'"},
        BadMatchFileCase{"Empty", "", "ends too early"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MatchFile, MissingFileFails) {
  // Loading a file that does not exist throws Error.
  EXPECT_THROW(LoadMatchFile(Path()), Error);
}

} // namespace
} // namespace rf
