/*
 * Exercises the analyser's calibration record. It maps a frequency in hertz to the nearest point
 * of a kilohertz grid and corrects a raw voltage/current reading by quadratic interpolation of the
 * B, C and D terms. It also derives those terms from open/short/load or three-load sweeps and
 * writes and reads the key=value calibration file. Expected values come from closed forms:
 * readings are built so that V/I equals (B − zD)/(zC − 1) for a known impedance z, and the
 * correction (V + B·I)/(C·V + D·I) must give z back. Failure cases start from a distinctive record
 * and require it to compare equal afterwards.
 */
#include "vna/vnacal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/errors.h"

namespace rf {
namespace {

using cd = std::complex<double>;

cd ToStd(TRectComplex z) {
  return {z.Re, z.Im};
}
TRectComplex FromStd(cd z) {
  return {z.real(), z.imag()};
}

// Sets only the grid; the B, C and D tables stay empty until a test fills them, one entry per grid
// point.
TVNACalibrationData Grid(int32_t freqMin, int32_t freqMax, int32_t freqStep) {
  TVNACalibrationData cal;
  cal.SetGrid(freqMin, freqMax, freqStep);
  return cal;
}

// Frequency in Hz of grid position n (may be fractional or outside the grid).
int32_t GridHz(const TVNACalibrationData &cal, double n) {
  // FreqMin and FreqStep are in kHz, so the result is scaled by 1000 and rounded: on Grid(1000,
  // 2000, 100), n = 2.3 gives (1000 + 230) × 1000 = 1230000 Hz.
  return static_cast<int32_t>(std::llround((cal.FreqMin + n * cal.FreqStep) * 1000.0));
}

// The tolerance scales with |expected|, so an expected value of zero demands an exact zero.
void ExpectClose(TRectComplex actual, cd expected, double relTol) {
  EXPECT_LE(std::abs(ToStd(actual) - expected), relTol * std::abs(expected))
      << "got " << actual.Re << "+" << actual.Im << "j, want " << expected;
}

// A raw reading the model maps to the impedance z: V/I = (B - z*D) / (z*C - 1), scaled by an
// arbitrary complex gain that the correction must not depend on.
TVNAData Reading(cd b, cd c, cd d, cd z, cd gain) {
  // Cvt must invert this relation: with V = rho·gain and I = gain, (V + B·I)/(C·V + D·I) works out
  // to z(BC − D)/(BC − D) = z for any gain.
  const cd rho = (b - z * d) / (z * c - 1.0);
  return {FromStd(rho * gain), FromStd(gain)};
}
TVNAData OpenReading(cd c, cd d, cd gain) {
  // The limit of the same relation as z grows without bound: (B − zD)/(zC − 1) tends to −D/C.
  return {FromStd(-d / c * gain), FromStd(gain)};
}

// ---- Grid index ----------------------------------------------------------------------------

struct IndexCase {
  int32_t freqHz;
  int expected; // -1: above the grid
};

class Freq2IdxTest : public testing::TestWithParam<IndexCase> {};

TEST_P(Freq2IdxTest, PicksTheNearestGridPoint) {
  // MaxFreqIndex is (2000 − 1000)/100 = 10, so valid indices run from 0 to 10.
  const TVNACalibrationData cal = Grid(1000, 2000, 100); // 11 points
  if (GetParam().expected < 0) {
    try {
      cal.Freq2Idx(GetParam().freqHz);
      ADD_FAILURE() << "no error";
    } catch (const Error &e) {
      // Running past the grid must be reported with this exact message, not just any Error.
      EXPECT_STREQ(e.what(), "Exceed max freq limit");
    }
  } else {
    EXPECT_EQ(cal.Freq2Idx(GetParam().freqHz), GetParam().expected);
  }
}

// In grid steps, 1150000 Hz is 1.5 and rounds to 2, and 1250000 Hz is 2.5 and also rounds to 2.
// Below FreqMin everything clamps to 0. Above FreqMax up to half a step (2050000 Hz, position
// 10.5) still maps to 10, and one hertz more is refused.
INSTANTIATE_TEST_SUITE_P(Cases, Freq2IdxTest,
                         testing::Values(IndexCase{1000000, 0}, IndexCase{1100000, 1},
                                         IndexCase{2000000, 10}, IndexCase{1149999, 1},
                                         IndexCase{1050000, 0}, // halfway: even index
                                         IndexCase{1150000, 2}, // halfway: even index
                                         IndexCase{1250000, 2}, // halfway: even index
                                         IndexCase{900000, 0},  // below the grid
                                         IndexCase{0, 0},
                                         IndexCase{2050000, 10}, // halfway above the last
                                         IndexCase{2050001, -1}, IndexCase{2150000, -1}));

// ---- Interpolation -------------------------------------------------------------------------

// Term B as a quadratic in kHz, C = 0 and D = 1: a reading (0, 1) then reads back B itself.
cd QuadraticB(double kHz) {
  // u is the offset from 1000 kHz, and the u² terms give B a real curvature that only exact
  // quadratic interpolation reproduces.
  const double u = kHz - 1000;
  return {3 + 0.002 * u + 1e-5 * u * u, 1 - 0.01 * u - 2e-5 * u * u};
}

struct EntryCase {
  double position; // in grid steps from FreqMin
  int first;       // first of the three entries that must be used
};

class CvtEntryChoice : public testing::TestWithParam<EntryCase> {};

// With C = 0 and D = 1, a reading of V = 0 and I = 1 makes the correction equal to B alone, so the
// result checks the interpolated B directly.
TEST_P(CvtEntryChoice, UsesOnlyTheThreeNeighbouringEntries) {
  TVNACalibrationData cal = Grid(1000, 2000, 100);
  const int first = GetParam().first;
  for (int n = 0; n <= cal.MaxFreqIndex; ++n) {
    // Any entry outside the expected three poisons the result (NaN -> 0+0j).
    const bool used = n >= first && n <= first + 2;
    cal.CalibB.push_back(used ? FromStd(QuadraticB(cal.FreqMin + n * cal.FreqStep))
                              : RectComplex(std::nan(""), std::nan("")));
    cal.CalibC.push_back({0, 0});
    cal.CalibD.push_back({1, 0});
  }
  // GridHz rounds to whole hertz, so the expected value is evaluated at f/1000 kHz rather than at
  // the nominal position.
  const int32_t f = GridHz(cal, GetParam().position);
  ExpectClose(cal.Cvt(f, {{0, 0}, {1, 0}}), QuadraticB(f / 1000.0), 1e-12);
}

// Each case names the first of the three entries the correction may read for that position. Below
// the grid (−3) the window starts at 0. At 2.5 the nearest index is 2 and at 3.5 it is 4. At
// positions 10 and 10.4 the window is entries 8 to 10, the last three.
INSTANTIATE_TEST_SUITE_P(Cases, CvtEntryChoice,
                         testing::Values(EntryCase{0, 0}, EntryCase{0.4, 0}, EntryCase{-3, 0},
                                         EntryCase{1, 1}, EntryCase{1.4, 1}, EntryCase{2, 1},
                                         EntryCase{2.5, 1}, // halfway: index 2, not 3
                                         EntryCase{3.5, 3}, // halfway: index 4
                                         EntryCase{5.4, 4}, EntryCase{9, 8}, EntryCase{10, 8},
                                         EntryCase{10.4, 8}));

TEST(Cvt, IsExactForQuadraticTerms) {
  // (30000 − 1000)/500 + 1 = 59 points; the terms are quadratic in MHz, so interpolation should
  // reproduce them to rounding error at any frequency.
  TVNACalibrationData cal = Grid(1000, 30000, 500);
  auto terms = [](double kHz) {
    const double u = kHz / 1000; // MHz
    return std::array<cd, 3>{cd(0.6 + 0.01 * u - 2e-4 * u * u, 1.1 - 0.02 * u + 3e-4 * u * u),
                             cd(2e-4 + 1e-6 * u * u, -1e-4 + 3e-6 * u),
                             cd(1.05 - 0.003 * u, 0.15 + 1e-4 * u * u)};
  };
  for (int n = 0; n <= cal.MaxFreqIndex; ++n) {
    const auto t = terms(cal.FreqMin + n * cal.FreqStep);
    cal.CalibB.push_back(FromStd(t[0]));
    cal.CalibC.push_back(FromStd(t[1]));
    cal.CalibD.push_back(FromStd(t[2]));
  }
  const TVNAData reading{{120, -35}, {40, 18}};
  const cd v = ToStd(reading.V), i = ToStd(reading.I);
  // Off-grid frequencies are included, plus 30200000 Hz, 200 kHz above FreqMax. That is within
  // half of the 500 kHz step, so it must still be corrected and match the quadratic terms.
  for (int32_t f : {1000000, 1234567, 7777777, 15250000, 29999999, 30200000}) {
    SCOPED_TRACE(f);
    const auto t = terms(f / 1000.0);
    // The expected value is the correction formula applied to the true terms at f.
    ExpectClose(cal.Cvt(f, reading), (v + t[0] * i) / (t[1] * v + t[2] * i), 1e-10);
  }
}

TEST(Cvt, GivesZeroWhereItCannotCorrect) {
  // Every grid point has B = −5+3j, C = 0, D = 1, so the reading (0, 1) yields B unchanged.
  TVNACalibrationData cal = Grid(1000, 2000, 100);
  cal.CalibB.assign(11, {-5, 3});
  cal.CalibC.assign(11, {0, 0});
  cal.CalibD.assign(11, {1, 0});
  const TVNAData reading{{0, 0}, {1, 0}};
  // The real part −5 is a negative resistance and must come back as 0, leaving 0+3j.
  EXPECT_EQ(cal.Cvt(GridHz(cal, 5), reading), RectComplex(0, 3));          // negative R shown as 0
  // 10.6 steps is 0.6 of a step past the last point, beyond the half step allowed, and the failure
  // must surface as 0+0j rather than an exception.
  EXPECT_EQ(cal.Cvt(GridHz(cal, 10.6), reading), RectComplex(0, 0));       // above the grid
  // V = 0 and I = 0 make numerator and denominator both zero.
  EXPECT_EQ(cal.Cvt(GridHz(cal, 5), {{0, 0}, {0, 0}}), RectComplex(0, 0)); // 0/0

  // Position 9 needs B entries beyond the fifth, so the correction must return zero instead of
  // reading past the table.
  TVNACalibrationData shortTables = cal; // grid says 11 entries, tables hold 5
  shortTables.CalibB.resize(5);
  EXPECT_EQ(shortTables.Cvt(GridHz(cal, 9), reading), RectComplex(0, 0));

  // Two points cannot define a three-point quadratic, and a default record has no grid at all;
  // both must give zero.
  TVNACalibrationData twoPoints = Grid(1000, 1100, 100);
  twoPoints.CalibB.assign(2, {7, 0});
  twoPoints.CalibC.assign(2, {0, 0});
  twoPoints.CalibD.assign(2, {1, 0});
  EXPECT_EQ(twoPoints.Cvt(1000000, reading), RectComplex(0, 0));
  EXPECT_EQ(TVNACalibrationData{}.Cvt(1000000, reading), RectComplex(0, 0));
}

// ---- Calibration terms ---------------------------------------------------------------------

TEST(SetCalibOSL, MapsShortLoadAndOpenReadings) {
  // Each sweep is constant across the six points, so the derived terms are the same at every grid
  // point.
  TVNACalibrationData cal = Grid(1000, 1500, 100); // 6 points
  const std::vector<TVNAData> open(6, {{1000, 0}, {1, 0}});
  const std::vector<TVNAData> shortc(6, {{0, 0}, {1, 0}});
  const std::vector<TVNAData> load(6, {{50, 0}, {1, 0}});
  cal.SetCalibOSL(50, open, shortc, load);
  ASSERT_EQ(cal.CalibB.size(), 6u);
  const int32_t f = GridHz(cal, 2.3);
  // After calibration the short reading must map to 0 and the load reading to the 50 Ω passed in.
  EXPECT_EQ(cal.Cvt(f, shortc[0]), RectComplex(0, 0));
  ExpectClose(cal.Cvt(f, load[0]), 50.0, 1e-12);
  EXPECT_EQ(cal.Cvt(f, open[0]), RectComplex(0, 0)); // infinite impedance: division by zero
}

TEST(SetCalib3Load, SolvesForIdentityTermsWhenReadingsAreImpedances) {
  TVNACalibrationData cal = Grid(1000, 1500, 100);
  // V/I of every reading is exactly r whatever the current i, so the solved terms must be B = 0, C
  // = 0, D = 1.
  auto sweep = [](double r, cd i) {
    return std::vector<TVNAData>(6, {FromStd(r * i), FromStd(i)});
  };
  // Standards of 500, 50 and 5 Ω are each driven with a different current, so the solution must
  // not depend on the current's magnitude or phase.
  cal.SetCalib3Load(500, 50, 5, sweep(500, {2, 1}), sweep(50, {0.5, -1}), sweep(5, {1, 3}));
  ASSERT_EQ(cal.CalibB.size(), 6u);
  for (int n = 0; n < 6; ++n) {
    EXPECT_LT(std::abs(ToStd(cal.CalibB[n])), 1e-12);
    EXPECT_LT(std::abs(ToStd(cal.CalibC[n])), 1e-12);
    EXPECT_LT(std::abs(ToStd(cal.CalibD[n]) - 1.0), 1e-12);
  }
  ExpectClose(cal.Cvt(GridHz(cal, 3.7), {{30, 40}, {1, 0}}), {30, 40}, 1e-12);
  // With identity terms Cvt returns V/I: (20+5j)/(2j) = (20+5j)(−2j)/4 = (10 − 40j)/4 = 2.5 − 10j.
  ExpectClose(cal.Cvt(GridHz(cal, 0.2), {{20, 5}, {0, 2}}), {2.5, -10}, 1e-12);
}

TEST(SetCalib3Load, IdenticalLoadsDoNotRaise) {
  TVNACalibrationData cal = Grid(1000, 1500, 100);
  const std::vector<TVNAData> same(6, {{50, 0}, {1, 0}});
  // Three identical standards give no independent equations. The call must still return normally
  // and leave a table entry for each of the six points.
  EXPECT_NO_THROW(cal.SetCalib3Load(50, 50, 50, same, same, same));
  EXPECT_EQ(cal.CalibB.size(), 6u);
}

TEST(CalibrationTerms, BadSweepsLeaveTheRecordUnchanged) {
  TVNACalibrationData cal = Grid(1000, 1500, 100);
  cal.CalibB.assign(6, {1, 1});
  cal.CalibC.assign(6, {2, 2});
  cal.CalibD.assign(6, {3, 3});
  const TVNACalibrationData before = cal;
  const std::vector<TVNAData> good(6, {{50, 0}, {1, 0}});
  const std::vector<TVNAData> shortSweep(5, {{50, 0}, {1, 0}});
  std::vector<TVNAData> noCurrent = good;
  noCurrent[4].I = {0, 0};

  // The short sweep has 5 entries for a 6-point grid; the call must return without throwing and
  // without changing any table.
  cal.SetCalibOSL(50, good, shortSweep, good);
  EXPECT_EQ(cal, before);
  cal.SetCalib3Load(5, 50, 500, good, good, shortSweep);
  EXPECT_EQ(cal, before);
  // A zero current at one point raises ArithmeticError, and the results for the points before it
  // must not have been stored either.
  EXPECT_THROW(cal.SetCalibOSL(50, good, noCurrent, good), ArithmeticError);
  EXPECT_EQ(cal, before);
}

// Error terms that vary with frequency the way a real bridge's do (kHz in, MHz inside).
struct Bridge {
  static cd B(double kHz) {
    const double f = kHz / 1000;
    return {0.6 + 0.004 * f + 0.05 * std::sin(f / 7), 1.1 - 0.3 * std::cos(f / 11)};
  }
  static cd C(double kHz) {
    const double f = kHz / 1000;
    return {2e-4 * (1 + 0.2 * std::sin(f / 13)), 1e-4 * std::cos(f / 9)};
  }
  static cd D(double kHz) {
    const double f = kHz / 1000;
    return {1.05 - 0.002 * f, 0.15 * std::sin(f / 17)};
  }
  static cd Gain(double kHz) {
    const double f = kHz / 1000;
    return {800 + 100 * std::cos(f / 5), -300 + 4 * f};
  }
  static TVNAData Measure(double kHz, cd z) {
    return Reading(B(kHz), C(kHz), D(kHz), z, Gain(kHz));
  }
};

// 12 Ω in series with 2.2 µH and 150 pF, whose reactance is ωL − 1/(ωC).
cd SeriesRLC(int32_t hz) {
  const double w = 2 * std::numbers::pi * hz;
  return {12, w * 2.2e-6 - 1 / (w * 150e-12)};
}

TEST(SetCalibOSL, RecoversKnownImpedancesBetweenGridPoints) {
  // (60000 − 1000)/250 = 236 steps, 237 points.
  TVNACalibrationData cal = Grid(1000, 60000, 250); // 237 points
  std::vector<TVNAData> open, shortc, load;
  for (int n = 0; n <= cal.MaxFreqIndex; ++n) {
    const double kHz = cal.FreqMin + n * cal.FreqStep;
    // The open standard uses the infinite-impedance limit rather than a large finite z.
    open.push_back(OpenReading(Bridge::C(kHz), Bridge::D(kHz), Bridge::Gain(kHz)));
    shortc.push_back(Bridge::Measure(kHz, 0.0));
    load.push_back(Bridge::Measure(kHz, 50.0));
  }
  cal.SetCalibOSL(50, open, shortc, load);

  // All off the grid except the first, with 59999999 Hz just below the last point.
  for (int32_t f : {1000000, 3333333, 8763000, 14100125, 29876543, 47654321, 59999999}) {
    SCOPED_TRACE(f);
    for (cd z : {cd(25, 0), cd(200, 0), SeriesRLC(f)})
      ExpectClose(cal.Cvt(f, Bridge::Measure(f / 1000.0, z)), z, 1e-3);
  }
}

// ---- File ----------------------------------------------------------------------------------

class CalibrationFile : public testing::Test {
protected:
  void SetUp() override {
    // The directory name carries the process id and the test name, so concurrent test processes
    // and successive tests never share files; TearDown deletes it with its contents.
    dir_ = std::filesystem::temp_directory_path() /
           ("vnacal_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const char *name) const { return (dir_ / name).string(); }

  static void Write(const std::string &path, const std::string &content) {
    // Binary mode keeps line ends exactly as written, so each test controls CR LF versus LF.
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // A calibration unlike anything the tests load, to see that failures leave it alone.
  static TVNACalibrationData Sentinel() {
    // A 3-point grid from 500 to 700 kHz with constant tables, different from every file the tests
    // load.
    TVNACalibrationData cal = Grid(500, 700, 100);
    cal.CalibB.assign(3, {9, 9});
    cal.CalibC.assign(3, {8, 8});
    cal.CalibD.assign(3, {7, 7});
    return cal;
  }

  std::filesystem::path dir_;
};

TEST_F(CalibrationFile, WritesKeyValueLinesWithCrLf) {
  // (1150 − 1000)/100 gives index 1, so the grid has two points. FreqMax is still saved as 1150,
  // not trimmed to the grid.
  TVNACalibrationData cal = Grid(1000, 1150, 100); // two points, FreqMax off the grid
  cal.CalibB = {{0.5, -12.25}, {0.51, -12.3}};
  cal.CalibC = {{1e-6, 0}, {-2.5e-7, 1.5e20}};
  cal.CalibD = {{1, 0}, {0, -1}};
  cal.SaveToFile(Path("a.cvna"));
  // Each entry is Re/Im and entries are separated by ';'. Exponents use an upper-case E with no
  // '+' and no leading zeros, and whole numbers carry no decimal point.
  EXPECT_EQ(Read(Path("a.cvna")), "FreqMin=1000\r\nFreqMax=1150\r\nFreqStep=100\r\n"
                                  "CalibB=0.5/-12.25;0.51/-12.3\r\n"
                                  "CalibC=1E-6/0;-2.5E-7/1.5E20\r\n"
                                  "CalibD=1/0;0/-1\r\n");
}

TEST_F(CalibrationFile, SaveThenLoadKeepsFifteenSignificantDigits) {
  TVNACalibrationData cal = Grid(1000, 1500, 100);
  // The values span 1e-300 to 6e23 with up to 16 significant digits, so a relative tolerance of
  // 1e-14 checks that about fifteen digits survive.
  const std::vector<double> values = {1.0 / 3,
                                      -2.0 / 7,
                                      123456789.0123456,
                                      6.02214076e23,
                                      -1e-20,
                                      std::numbers::pi,
                                      0.1 + 0.2,
                                      -987.654321098765,
                                      1e-300,
                                      42,
                                      -0.000123456789012,
                                      2.718281828459045};
  // Indexing modulo 12 puts the values into different tables and into both real and imaginary
  // slots.
  for (int n = 0; n < 6; ++n) {
    cal.CalibB.push_back({values[2 * n], values[2 * n + 1]});
    cal.CalibC.push_back({values[(2 * n + 3) % 12], values[(2 * n + 5) % 12]});
    cal.CalibD.push_back({values[(2 * n + 7) % 12], -values[(2 * n + 9) % 12]});
  }
  cal.SaveToFile(Path("round.cvna"));
  // Loading over the sentinel shows that every field, the grid included, is replaced.
  TVNACalibrationData loaded = Sentinel();
  loaded.LoadFromFile(Path("round.cvna"));

  EXPECT_EQ(loaded.FreqMin, 1000);
  EXPECT_EQ(loaded.FreqMax, 1500);
  EXPECT_EQ(loaded.FreqStep, 100);
  // MaxFreqIndex is not stored in the file; it is recomputed as (1500 − 1000)/100 = 5.
  EXPECT_EQ(loaded.MaxFreqIndex, 5);
  auto same = [](const std::vector<TRectComplex> &a, const std::vector<TRectComplex> &b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t n = 0; n < a.size(); ++n) {
      EXPECT_NEAR(b[n].Re, a[n].Re, 1e-14 * std::abs(a[n].Re));
      EXPECT_NEAR(b[n].Im, a[n].Im, 1e-14 * std::abs(a[n].Im));
    }
  };
  same(cal.CalibB, loaded.CalibB);
  same(cal.CalibC, loaded.CalibC);
  same(cal.CalibD, loaded.CalibD);
}

TEST_F(CalibrationFile, ReadsHandWrittenFiles) {
  // Keys match case-insensitively and in any order. A line starting with ';' is skipped, LF line
  // ends are accepted and spaces around a value are ignored.
  Write(Path("hand.cvna"), "; made by hand\n"
                           "calibb=1/2;3/4;5/6\n"
                           "FREQMIN=1000\n"
                           "FreqMax=1200\n"
                           "FreqStep= 100 \n"
                           "CalibC=0/0;0/0;0/0\n"
                           "CalibD=1/0;1/0;1/0\n"
                           "FreqMax=9999\n"); // only the first occurrence counts
  TVNACalibrationData cal;
  cal.LoadFromFile(Path("hand.cvna"));
  EXPECT_EQ(cal.MaxFreqIndex, 2);
  EXPECT_EQ(cal.FreqMax, 1200);
  EXPECT_EQ(cal.CalibB[2], RectComplex(5, 6));
  // 1100000 Hz is index 1, and with C = 0 and D = 1 the reading (0, 1) returns B[1] = 3+4j, so the
  // CalibB line read before FreqMin still fits this grid.
  EXPECT_EQ(cal.Cvt(1100000, {{0, 0}, {1, 0}}), RectComplex(3, 4));
}

TEST_F(CalibrationFile, RefusesToSaveTablesThatDoNotFitTheGrid) {
  Write(Path("keep.cvna"), "old content");
  TVNACalibrationData cal = Sentinel();
  cal.CalibD.pop_back();
  // CalibD has 2 entries against 3 grid points. SaveToFile must throw without writing, so the old
  // content survives.
  EXPECT_THROW(cal.SaveToFile(Path("keep.cvna")), Error);
  EXPECT_EQ(Read(Path("keep.cvna")), "old content");
}

TEST_F(CalibrationFile, MissingFileLeavesTheRecordUnchanged) {
  TVNACalibrationData cal = Sentinel();
  EXPECT_THROW(cal.LoadFromFile(Path("nowhere.cvna")), Error);
  EXPECT_EQ(cal, Sentinel());
}

struct BadFileCase {
  const char *name;
  const char *key;     // line to replace
  const char *newLine; // its replacement
  const char *message; // expected message (prefix); nullptr: a ConvertError
};

class BadCalibrationFile : public CalibrationFile,
                           public testing::WithParamInterface<BadFileCase> {};

TEST_P(BadCalibrationFile, IsRefusedAndLeavesTheRecordUnchanged) {
  const std::vector<std::pair<std::string, std::string>> good = {
      {"FreqMin", "1000"},       {"FreqMax", "1200"},       {"FreqStep", "100"},
      {"CalibB", "1/2;3/4;5/6"}, {"CalibC", "0/0;0/0;0/0"}, {"CalibD", "1/0;1/0;1/0"}};
  std::string text;
  // Builds the six good lines ending in CR LF, with the line named by key replaced; an empty
  // replacement leaves a blank line.
  for (const auto &[key, value] : good)
    text += (key == GetParam().key ? std::string(GetParam().newLine) : key + "=" + value) + "\r\n";
  Write(Path("bad.cvna"), text);

  TVNACalibrationData cal = Sentinel();
  try {
    cal.LoadFromFile(Path("bad.cvna"));
    ADD_FAILURE() << "accepted";
  } catch (const ConvertError &e) {
    EXPECT_EQ(GetParam().message, nullptr) << e.what();
  } catch (const Error &e) {
    ASSERT_NE(GetParam().message, nullptr) << e.what();
    // rfind at position 0 returns 0 only when the message starts with the expected prefix.
    EXPECT_EQ(std::string(e.what()).rfind(GetParam().message, 0), 0u) << e.what();
  }
  // The sentinel must compare equal after every refusal, so a load may store nothing until the
  // whole file is accepted.
  EXPECT_EQ(cal, Sentinel());
}

// The good grid 1000–1200 step 100 has 3 points, so each table needs exactly 3 items, and a
// trailing ';' counts as an empty fourth. A number that does not parse or an item without '/' is a
// ConvertError. A step of zero or below, or FreqMax below FreqMin, is refused as invalid.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCalibrationFile,
    testing::Values(
        BadFileCase{"OneItemTooMany", "CalibC", "CalibC=0/0;0/0;0/0;0/0",
                    "Invalid calibration file"},
        BadFileCase{"OneItemTooFew", "CalibD", "CalibD=1/0;1/0", "Invalid calibration file"},
        BadFileCase{"TrailingSemicolon", "CalibD", "CalibD=1/0;1/0;1/0;",
                    "Invalid calibration file"},
        BadFileCase{"MissingTable", "CalibD", "Other=1", "Invalid calibration file"},
        BadFileCase{"MalformedNumber", "CalibD", "CalibD=1/0;1/x;1/0", nullptr},
        BadFileCase{"ItemWithoutSlash", "CalibB", "CalibB=1/2;3;5/6", nullptr},
        BadFileCase{"FractionalStep", "FreqStep", "FreqStep=1.5", nullptr},
        BadFileCase{"MissingFreqMin", "FreqMin", "", nullptr},
        BadFileCase{"ZeroStep", "FreqStep", "FreqStep=0", "Invalid calibration file"},
        BadFileCase{"NegativeStep", "FreqStep", "FreqStep=-100", "Invalid calibration file"},
        BadFileCase{"MaxBelowMin", "FreqMax", "FreqMax=900", "Invalid calibration file"}),
    [](const testing::TestParamInfo<BadFileCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace rf
