// Filter pass-band analysis on responses with analytically known edges, the report text and
// markers, and the readout and marker-label texts.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/filteranalysis.h"
#include "base/errors.h"
#include "graph/curves.h"

namespace rf {
namespace {

// The tracks of the graph hold these points; the analysis reads them in place.
using Pt = TGraphPoint;

// ---- Synthetic band-pass responses ------------------------------------------------------------

constexpr double kF0 = 10.7e6; // centre, Hz
// The analysis has to find this width again from the samples: at 3 dB a 4th-order Butterworth is
// 14.99 kHz wide, and ButterworthEdges derives every level from it.
constexpr double kBw = 15e3;   // pass-band width of the prototype, Hz
// The tolerance of the edge tests is half of this step.
constexpr double kStep = 100;  // grid step, Hz

// Normalised low-pass frequency of the band-pass transform.
double Omega(double f) {
  // Zero at kF0. Geometric symmetry: f and kF0²/f map to opposite values. ±1 falls where f -
  // kF0²/f = ±kBw, the prototype's pass-band edges.
  return (f / kF0 - kF0 / f) * kF0 / kBw;
}

// Chebyshev polynomial of the first kind, any argument.
double Cheb(int n, double x) {
  // Inside [-1, 1] the cosine form is used because acos is only defined there. Outside it the cosh
  // form is used.
  if (std::abs(x) <= 1)
    return std::cos(n * std::acos(x));
  const double t = std::cosh(n * std::acosh(std::abs(x)));
  // T_n is odd for odd n, so a negative argument flips the sign there. For even n it does not.
  return (x < 0 && n % 2 == 1) ? -t : t;
}

// Level in dB of a Butterworth (rippleDb = 0) or Chebyshev band-pass of the given order.
double Level(int order, double rippleDb, double f) {
  const double w = Omega(f);
  // Butterworth: at |w| = 1 the level is -10·log10(2) ≈ -3.01 dB, whatever the order.
  if (rippleDb == 0)
    return -10 * std::log10(1 + std::pow(w, 2 * order));
  // Chebyshev: T² swings between 0 and 1 inside the band, so the level swings between 0 and
  // -rippleDb. The ripple test expects exactly that depth.
  const double eps2 = std::pow(10, rippleDb / 10) - 1;
  const double t = Cheb(order, w);
  return -10 * std::log10(1 + eps2 * t * t);
}

// Samples kF0 ± 100 kHz in kStep steps, 2001 points. The +1 Hz margin keeps the end point kF0 +
// 100 kHz inside the loop.
std::vector<Pt> Sample(int order, double rippleDb) {
  std::vector<Pt> pts;
  for (double f = kF0 - 100e3; f <= kF0 + 100e3 + 1; f += kStep)
    pts.push_back({f, Level(order, rippleDb, f)});
  return pts;
}

// Lower and upper frequency where a Butterworth of the given order is `db` below its peak.
std::pair<double, double> ButterworthEdges(int order, double db) {
  // Solving the Butterworth level for -db gives |Omega|. Then f - kF0²/f = Omega·kBw is a
  // quadratic whose roots are sqrt(w² + kF0²) ± w, with w = Omega·kBw/2. The width is therefore
  // exactly 2w. At 60 dB, 4th order: Omega ≈ 5.62, width ≈ 84 kHz, well inside the sampled ±100
  // kHz.
  const double w = std::pow(std::pow(10, db / 10) - 1, 1.0 / (2 * order)) * kBw / 2;
  const double root = std::sqrt(w * w + kF0 * kF0);
  return {root - w, root + w};
}

class ButterworthEdge : public testing::TestWithParam<double> {};

// Parameter: the level in dB below the peak. Band() takes it as an int.
TEST_P(ButterworthEdge, BothEdgesWithinHalfAStep) {
  const double db = GetParam();
  const std::vector<Pt> pts = Sample(4, 0);
  // The view spans the whole track, so no edge is cut off by it.
  const TFilterAnalysis a = AnalyzeFilter(pts, pts.front().X, pts.back().X);
  const TFilterBand& b = a.Band(static_cast<int>(db));
  const auto [lo, hi] = ButterworthEdges(4, db);
  // Complete() must hold before both edges' frequencies mean anything.
  ASSERT_TRUE(b.Complete());
  EXPECT_NEAR(b.left.freq, lo, kStep / 2);
  EXPECT_NEAR(b.right.freq, hi, kStep / 2);
  EXPECT_NEAR(b.Width(), hi - lo, kStep / 2);
}

// These are the five levels that the report and markers use.
INSTANTIATE_TEST_SUITE_P(Levels, ButterworthEdge, testing::Values(3.0, 6.0, 20.0, 40.0, 60.0));

struct RippleCase {
  const char* name;
  int order;
  double rippleDb; // 0: Butterworth, single hump
};

class PassBandRipple : public testing::TestWithParam<RippleCase> {};

// A Butterworth still reports a ripple, 0 dB, from its single hump.
TEST_P(PassBandRipple, IsTheDeepestDipBetweenTheOuterHumps) {
  const std::vector<Pt> pts = Sample(GetParam().order, GetParam().rippleDb);
  const TFilterAnalysis a = AnalyzeFilter(pts, pts.front().X, pts.back().X);
  ASSERT_TRUE(a.rippleFound);
  // Chebyshev2 shows why the centre is not the reference: T2(0) = -1, so the centre sits at -0.5
  // dB while the humps at w = ±1/√2 reach 0 dB.
  EXPECT_NEAR(a.ripple, GetParam().rippleDb, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Responses, PassBandRipple,
                         testing::Values(RippleCase{"Butterworth4", 4, 0},
                                         RippleCase{"Chebyshev2", 2, 0.5},
                                         RippleCase{"Chebyshev4", 4, 1.0},
                                         RippleCase{"Chebyshev5", 5, 0.25}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Edge tests at exact levels ---------------------------------------------------------------

std::vector<Pt> Track(const std::vector<double>& ys, double x0 = 1000, double dx = 1000) {
  // Points at x0, x0 + dx, x0 + 2·dx, …, so the defaults give x = 1000, 2000, ….
  std::vector<Pt> pts;
  for (size_t i = 0; i < ys.size(); ++i)
    pts.push_back({x0 + dx * static_cast<double>(i), ys[i]});
  return pts;
}

// Peak 0 dB at x = 4000. The edge index is the first point outside the level, and freq is
// interpolated linearly between that point and its inner neighbour.
TEST(FilterEdges, PointExactly20dbDownIsNotAnEdgeButExactly40dbDownIs) {
  const std::vector<Pt> pts = Track({-40, -20, -10, 0, -10, -20, -45});
  const TFilterAnalysis a = AnalyzeFilter(pts, 0, 1e9);
  ASSERT_EQ(a.peakIndex, 3);
  const TFilterBand& b20 = a.Band(20);
  const TFilterBand& b40 = a.Band(40);
  // Index 1 sits exactly at -20, so the search moves on to index 0 (-40). Interpolating -40→-20
  // back to -20 lands on x = 2000.
  EXPECT_EQ(b20.left.index, 0);  // not 1, where the level is exactly -20
  EXPECT_EQ(b20.right.index, 6); // not 5
  EXPECT_DOUBLE_EQ(b20.left.freq, 2000);
  EXPECT_DOUBLE_EQ(b20.right.freq, 6000);
  EXPECT_EQ(b40.left.index, 0); // exactly -40 is already the edge
  EXPECT_DOUBLE_EQ(b40.left.freq, 1000);
  EXPECT_EQ(b40.right.index, 6);
  // Interpolating -20 at 6000 to -45 at 7000 reaches -40 after 20 of the 25 dB, at 6800.
  EXPECT_DOUBLE_EQ(b40.right.freq, 6000 + 1000 * 20.0 / 25.0);
}

TEST(FilterEdges, ResponseThatOnlyReaches20dbGivesEmptyReport) {
  // The left skirt never drops strictly below -20, so the left 20 dB edge is missing. The right
  // skirt reaches -30.
  const std::vector<Pt> pts = Track({-20, -20, -10, 0, -10, -30, -50});
  const TFilterAnalysis a = AnalyzeFilter(pts, 0, 1e9);
  EXPECT_FALSE(a.Band(20).left.found);
  EXPECT_TRUE(a.Band(20).right.found);
  // The report and markers are empty even though both 3 dB edges exist.
  EXPECT_EQ(FilterReport(a, ","), "");
  EXPECT_TRUE(FilterMarkers(a).empty());
}

struct PeakCase {
  const char* name;
  std::vector<double> ys; // at x = 1000, 2000, ...
  double vmin, vmax;
  std::ptrdiff_t peak;
};

class FilterPeak : public testing::TestWithParam<PeakCase> {};

TEST_P(FilterPeak, IsFirstHighestPointInViewStartingFromPointZero) {
  const std::vector<Pt> pts = Track(GetParam().ys);
  EXPECT_EQ(AnalyzeFilter(pts, GetParam().vmin, GetParam().vmax).peakIndex, GetParam().peak);
}

// The -1 at both index 1 and index 3 picks index 1. With vmax 2500, x = 3000 is excluded. Point 0
// at x = 1000 lies left of vmin 1500 yet wins with +5. The bounds 2000..3000 include x = 3000.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterPeak,
    testing::Values(PeakCase{"FirstOfEqualMaxima", {-9, -1, -5, -1, -7}, 0, 1e9, 1},
                    PeakCase{"OutsideViewIgnored", {-9, -5, -1, -7}, 0, 2500, 1},
                    PeakCase{"PointZeroOutsideViewStaysCandidate", {5, -5, -1, -7}, 1500, 1e9, 0},
                    PeakCase{"ViewBoundsInclusive", {-9, -5, -1, -7}, 2000, 3000, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilterAnalysis, EmptyTrackHasNothingToReport) {
  const std::vector<Pt> none;
  const TFilterAnalysis a = AnalyzeFilter(none, 0, 1e9);
  // With no points, hasTrack is false and the report text is empty.
  EXPECT_FALSE(a.hasTrack);
  EXPECT_EQ(FilterReport(a, ","), "");
}

// ---- Report text ------------------------------------------------------------------------------

// Piecewise linear resonance, 10 kHz per point: every edge is a hand-computable interpolation.
// Peak at 7 040 000 Hz; 3 dB edges at 7 037 000 / 7 043 000, 6 dB at 7 034 000 / 7 046 000,
// 20 dB at 7 025 000 / 7 055 000, 40 dB at 7 015 000 / 7 065 000, 60 dB at 7 005 000 / 7 075 000.
const std::vector<Pt>& Resonance() {
  // Static, so the returned reference stays valid across tests. Peak index 4.
  static const std::vector<Pt> pts = Track({-70, -50, -30, -10, 0, -10, -30, -50, -70}, 7e6, 1e4);
  return pts;
}

struct ReportCase {
  const char* name;
  double vmin, vmax;
  std::string report;
  std::vector<std::pair<double, double>> markers;
};

class FilterReportText : public testing::TestWithParam<ReportCase> {};

TEST_P(FilterReportText, IsExact) {
  const TFilterAnalysis a = AnalyzeFilter(Resonance(), GetParam().vmin, GetParam().vmax);
  // "." is the digit-group separator, so "6.000 Hz" is 6000 Hz. Each shape factor is that width
  // over the 3 dB width: 30000/6000 = 5.0, 50000/6000 ≈ 8.3, 70000/6000 ≈ 11.7.
  EXPECT_EQ(FilterReport(a, "."), GetParam().report);
  // Markers are (frequency, -level) for 3, 20, 40 and 60 dB. There is none at 6 dB.
  EXPECT_EQ(FilterMarkers(a), GetParam().markers);
}

// In RightSkirtOutsideView, every right edge, width and centre reads "not found", even the 3 dB
// end at 7 043 000, which is inside the view. Only left markers remain. LeftSixtyOutsideView
// starts at 7 010 000, which leaves out the -70 point at 7 000 000. A view starting at 7 030 000
// loses the left 20 dB edge and gives an empty report.
INSTANTIATE_TEST_SUITE_P(
    Views, FilterReportText,
    testing::Values(ReportCase{"WholeTrack",
                               0,
                               1e9,
                               "3dB BW: 6.000 Hz\r\n"
                               "6dB BW: 12.000 Hz\r\n"
                               "Ripple: 0.0 dB\r\n"
                               "3dB BW start: 7.037.000 Hz\r\n"
                               "3dB BW end: 7.043.000 Hz\r\n"
                               "3dB BW center: 7.040.000 Hz\r\n"
                               "6dB BW start: 7.034.000 Hz\r\n"
                               "6dB BW end: 7.046.000 Hz\r\n"
                               "6dB BW center: 7.040.000 Hz\r\n"
                               "20dB BW: 30.000 Hz\r\n"
                               "20dB shape factor: 1:5.0\r\n"
                               "40dB BW: 50.000 Hz\r\n"
                               "40dB shape factor: 1:8.3\r\n"
                               "60dB BW: 70.000 Hz\r\n"
                               "60dB shape factor: 1:11.7\r\n",
                               {{7037000, -3},
                                {7043000, -3},
                                {7025000, -20},
                                {7055000, -20},
                                {7015000, -40},
                                {7065000, -40},
                                {7005000, -60},
                                {7075000, -60}}},
                    // The view ends before the right skirt falls 20 dB: no right edge can be found.
                    ReportCase{"RightSkirtOutsideView",
                               0,
                               7055000,
                               "3dB BW: not found\r\n"
                               "6dB BW: not found\r\n"
                               "Ripple: not found\r\n"
                               "3dB BW start: 7.037.000 Hz\r\n"
                               "3dB BW end: not found\r\n"
                               "3dB BW center: not found\r\n"
                               "6dB BW start: 7.034.000 Hz\r\n"
                               "6dB BW end: not found\r\n"
                               "6dB BW center: not found\r\n"
                               "20dB BW: not found\r\n"
                               "20dB shape factor: not found\r\n"
                               "40dB BW: not found\r\n"
                               "40dB shape factor: not found\r\n"
                               "60dB BW: not found\r\n"
                               "60dB shape factor: not found\r\n",
                               {{7037000, -3}, {7025000, -20}, {7015000, -40}, {7005000, -60}}},
                    // Only the 60 dB left edge lies outside the view: its block disappears.
                    ReportCase{"LeftSixtyOutsideView",
                               7010000,
                               1e9,
                               "3dB BW: 6.000 Hz\r\n"
                               "6dB BW: 12.000 Hz\r\n"
                               "Ripple: 0.0 dB\r\n"
                               "3dB BW start: 7.037.000 Hz\r\n"
                               "3dB BW end: 7.043.000 Hz\r\n"
                               "3dB BW center: 7.040.000 Hz\r\n"
                               "6dB BW start: 7.034.000 Hz\r\n"
                               "6dB BW end: 7.046.000 Hz\r\n"
                               "6dB BW center: 7.040.000 Hz\r\n"
                               "20dB BW: 30.000 Hz\r\n"
                               "20dB shape factor: 1:5.0\r\n"
                               "40dB BW: 50.000 Hz\r\n"
                               "40dB shape factor: 1:8.3\r\n",
                               {{7037000, -3},
                                {7043000, -3},
                                {7025000, -20},
                                {7055000, -20},
                                {7015000, -40},
                                {7065000, -40}}},
                    ReportCase{"LeftSkirtOutsideView", 7030000, 1e9, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Readouts and marker labels ---------------------------------------------------------------

TEST(Readout, MeasuringDragShowsAbsoluteDifferences) {
  // Absolute differences: 7051234 - 7050000 = 1234 Hz and |-3.25 - -10.3| = 7.05, shown with one
  // decimal. The last argument groups the digits.
  EXPECT_EQ(MeasureReadout(7051234, -3.25, 7050000, -10.3, ","), "\u0394 1,234Hz, 7.1dB");
  // Swapping the two points gives the same text. A space as separator gives "1 234".
  EXPECT_EQ(MeasureReadout(7050000, -10.3, 7051234, -3.25, " "), "\u0394 1 234Hz, 7.1dB");
}

TEST(Readout, PointAndMarkerTexts) {
  // The fractional hertz are dropped, and -3.25 shows as -3.3.
  EXPECT_EQ(PointReadout(14070000.4, -3.25, ","), "14,070,000Hz, -3.3dB");
  EXPECT_EQ(FrequencyReadout(14070000, "."), "Frequency: 14.070.000Hz");
  EXPECT_EQ(MarkerLabel(14070000, -3.25, true, ","), "14,070,000Hz, -3.3dB");
  // With the flag false, the value gets one decimal and no unit.
  EXPECT_EQ(MarkerLabel(14070000, 1.54, false, ","), "14,070,000Hz, 1.5"); // SWR track
}

struct VnaReadoutCase {
  double x;
  std::string line;
};

class VnaReadoutLine : public testing::TestWithParam<VnaReadoutCase> {};

// Points at 1 000 000 Hz (50 + j0) and 1 010 000 Hz (25 + j25).
TEST_P(VnaReadoutLine, ShowsNearestPoint) {
  const std::vector<TRectComplex> rx{{50, 0}, {25, 25}};
  EXPECT_EQ(VnaReadout(GetParam().x, 1000000, 10000, rx, TImpedanceSettings{}, ","),
            GetParam().line);
}

const std::string kFirstPoint = "1,000,000Hz   Z = 50.0+0.0j   |Z| = 50R   SWR = 1.0";
// For 25 + j25 at 1.01 MHz: |Z| = 35.36, and SWR on 50 ohm = (1 + 0.447)/(1 - 0.447) ≈ 2.6. The
// series L is 25/(2π·1.01e6) ≈ 3.9 uH. The parallel form is Rp = Xp = (25² + 25²)/25 = 50, giving
// 50/(2π·1.01e6) ≈ 7.9 uH. The first point, being purely resistive, has no L or C terms.
const std::string kSecondPoint = "1,010,000Hz   Z = 25.0+25.0j   |Z| = 35R   SWR = 2.6   "
                                 "25R+3.9uH   50R\u01C17.9uH";

INSTANTIATE_TEST_SUITE_P(Positions, VnaReadoutLine,
                         testing::Values(VnaReadoutCase{900000, kFirstPoint},
                                         VnaReadoutCase{1004999, kFirstPoint},
                                         VnaReadoutCase{1005000, kFirstPoint}, // half to even
                                         VnaReadoutCase{1005001, kSecondPoint},
                                         VnaReadoutCase{5e6, kSecondPoint})); // beyond the end

TEST(Readout, VnaReadoutWithoutDataFails) {
  // Empty impedance data throws instead of producing a line.
  EXPECT_THROW(VnaReadout(1e6, 1000000, 10000, {}, TImpedanceSettings{}, ","), Error);
}

} // namespace
} // namespace rf
