// Crystal records: parameter extraction from swept crystals, list cells, the .cdat file, the
// distance table and the group operations.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/crystal.h"
#include "base/errors.h"

namespace rf {
namespace {

namespace fs = std::filesystem;
// Full turn in radians; every angular frequency below is this times a frequency in Hz.
constexpr double kTwoPi = 6.283185307179586477;

// Builds a crystal from raw levels and runs Process so that Fs, Fp, Vs and Vp are filled in before
// the crystal is added to a set, compared or grouped.
TQParam Crystal(std::vector<double> resp, std::string group = "") {
  TQParam q;
  q.Resp = std::move(resp);
  q.Group = std::move(group);
  q.Process();
  return q;
}

// ---- Extraction on the Butterworth-Van Dyke model ----------------------------------------------

// A crystal as motional R, L, C with the holder capacitance C0 across them, in series between a
// 50 ohm source and a 50 ohm load; the level is 0 dB when the crystal is a short.
struct Bvd {
  double fs; // series resonance, Hz
  double rm; // ohm
  double cm; // F
  double c0; // F
  // Motional inductance from the series resonance: Fs = 1/(2π·sqrt(L·C)) gives L =
  // 1/((2π·Fs)^2·C). For 10 MHz and 20 fF this is about 12.67 mH.
  double Lm() const { return 1 / (std::pow(kTwoPi * fs, 2) * cm); }
  // Parallel resonance rises above Fs by sqrt(1 + Cm/C0); 20 fF over 5 pF gives Fp ≈ 10.01998 MHz,
  // a dF of about 20 kHz.
  double Fp() const { return fs * std::sqrt(1 + cm / c0); }
  double LevelDb(double f) const {
    using C = std::complex<double>;
    const double w = kTwoPi * f;
    // Motional branch impedance R + j(ωL − 1/(ωC)); its reactance is zero at Fs.
    const C zm(rm, w * Lm() - 1 / (w * cm));
    const C zc0(0, -1 / (w * c0));
    // C0 in parallel with the motional branch; this combination's magnitude peaks near Fp, which
    // makes the level dip there.
    const C zx = zm * zc0 / (zm + zc0);
    // The two 50 ohm ends add up to 100 ohm, so the divider is 1 (0 dB) for zx = 0. At Fs with rm
    // = 10 ohm the level is about 20·log10(100/110) ≈ −0.83 dB.
    return 20 * std::log10(std::abs(100.0 / (100.0 + zx)));
  }
};

struct BvdCase {
  const char* name;
  Bvd model;
  // Sweep start and stop in Hz and the number of steps; the sweep has count + 1 points.
  int32_t fmin, fmax, count;
};

class BvdExtraction : public testing::TestWithParam<BvdCase> {};

// Fs and Fp are sampled extremes of levels stored to 0.01 dB: on a flat resonance top the two
// grid points around the resonance can tie, and the first wins, so each lies within one step of
// the model's resonance. Cs and Ls follow from (Fp/Fs)^2 - 1, i.e. from dF; their relative
// error is bounded by two steps over dF, which is the tolerance used.
TEST_P(BvdExtraction, MatchesTheModel) {
  const BvdCase& c = GetParam();
  TCrystalSet set;
  set.FMin = c.fmin;
  set.FMax = c.fmax;
  set.Count = c.count;
  // For these cases the span divides evenly: 50000/500 = 100 Hz, 10000/400 = 25 Hz and 25200/300 =
  // 84 Hz.
  const int32_t step = set.SweepStep();
  TQParam q;
  for (int32_t i = 0; i <= c.count; ++i)
    q.Resp.push_back(TCrystalSet::StoredLevel(c.model.LevelDb(c.fmin + double(i) * step)));
  q.Process();
  set.AddItem(q);

  // FreqIdx2Freq turns a point index back into Hz on the set's grid.
  const double fs = set.FreqIdx2Freq(q.Fs), fp = set.FreqIdx2Freq(q.Fp);
  EXPECT_NEAR(fs, c.model.fs, step);
  EXPECT_NEAR(fp, c.model.Fp(), step);
  // Two steps over dF; for the 10 MHz case this is 200/19980, about 1 %.
  const double rel = 2.0 * step / (c.model.Fp() - c.model.fs);
  // Cp goes in as pF; Cs comes back in fF and Ls in mH, hence the 1e12, 1e15 and 1e3 scalings.
  const double cpPf = c.model.c0 * 1e12;
  EXPECT_NEAR(set.Cs(q, cpPf), c.model.cm * 1e15, c.model.cm * 1e15 * rel);
  EXPECT_NEAR(set.Ls(q, cpPf), c.model.Lm() * 1e3, c.model.Lm() * 1e3 * rel);
  // The level at the parallel resonance lies below the level at the series resonance.
  EXPECT_LT(q.Vp, q.Vs);
}

// Each case's span contains both Fs and Fp of its model; the name field becomes the test suffix.
INSTANTIATE_TEST_SUITE_P(
    Crystals, BvdExtraction,
    testing::Values(BvdCase{"TenMHz", {10e6, 10, 20e-15, 5e-12}, 9990000, 10040000, 500},
                    BvdCase{"FourMHz", {4e6, 40, 10e-15, 3.5e-12}, 3998000, 4008000, 400},
                    BvdCase{"TwentySevenMHz", {27e6, 25, 2e-15, 4e-12}, 26995000, 27020200, 300}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Process, list cells -----------------------------------------------------------------------

struct ProcessCase {
  const char* name;
  std::vector<double> resp;
  int32_t fs, fp;
};

class CrystalProcess : public testing::TestWithParam<ProcessCase> {};

// Fs is the index of the first highest level and Fp the index of the first lowest; Vs and Vp are
// the levels stored at those indices.
TEST_P(CrystalProcess, FindsFirstExtremes) {
  const TQParam q = Crystal(GetParam().resp);
  EXPECT_EQ(q.Fs, GetParam().fs);
  EXPECT_EQ(q.Fp, GetParam().fp);
  EXPECT_EQ(q.Vs, GetParam().resp[static_cast<size_t>(q.Fs)]);
  EXPECT_EQ(q.Vp, GetParam().resp[static_cast<size_t>(q.Fp)]);
}

// With all levels equal, or with a single point, both extremes fall on index 0. When the minimum
// comes first, Fp is less than Fs.
INSTANTIATE_TEST_SUITE_P(Cases, CrystalProcess,
                         testing::Values(ProcessCase{"AllEqual", {-3, -3, -3}, 0, 0},
                                         ProcessCase{"TiesFirstWins", {-5, -1, -1, -9, -9}, 1, 3},
                                         ProcessCase{
                                             "MinimumLeftOfMaximum", {-20, -30, -3, -10}, 2, 1},
                                         ProcessCase{"SinglePoint", {-7}, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 1000 Hz span over 3 steps leaves a fractional step of 333.33 Hz.
TCrystalSet OddStepSet() {
  TCrystalSet set;
  set.FMin = 1000000;
  set.FMax = 1001000;
  set.Count = 3; // 333.33 Hz per point; the device sweeps with 333 Hz
  return set;
}

// Columns are row number, Fs, Fp, dF, −Vs, Cs (fF), Ls (mH) and group. Frequencies use the exact
// step: index 1 is 1000333.33, shown as "1 000 333". Cs = Cp·((Fp/Fs)^2 − 1) = 3 pF · 0.00066656 ≈
// 2.0 fF. Ls = 1/((2π·Fs)^2·Cs) ≈ 12658.8 mH.
TEST(CrystalCells, ShowExactFractionalStepWhileSweepUsesRoundedStep) {
  TCrystalSet set = OddStepSet();
  set.AddItem(Crystal({-10, -2.04, -30, -12}, "G1"));
  const std::vector<std::string> cells{"1",   "1 000 333", "1 000 667", "333",
                                       "2.0", "2.0",       "12658.8",   "G1"};
  for (int col = 0; col < 8; ++col)
    EXPECT_EQ(set.CellText(0, col, 3.0), cells[col]) << col;
  // A row past the end of the list gives empty text instead of failing.
  EXPECT_EQ(set.CellText(1, 1, 3.0), "");
  EXPECT_DOUBLE_EQ(set.FreqIdx2Freq(3), 1001000);
  // Sweep points use the rounded 333 Hz step, so point 3 is at 1000999 Hz, while FreqIdx2Freq(3)
  // is 1001000.
  const auto pts = set.SweepPoints(set.Items()[0]);
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_EQ(pts[3], std::make_pair(1000999.0, -12.0));
}

// Equal levels put Fs and Fp on one index, so dF and Cs are zero. A minimum left of the peak makes
// dF, Cs and Ls negative rather than being rejected.
TEST(CrystalCells, EqualLevelsGiveZeroAndMinimumLeftOfPeakGivesNegativeValues) {
  TCrystalSet set = OddStepSet();
  set.AddItem(Crystal({-3, -3, -3, -3}));
  set.AddItem(Crystal({-20, -30, -3, -10}));
  EXPECT_EQ(set.CellText(0, 3, 3.0), "0");
  EXPECT_EQ(set.CellText(0, 5, 3.0), "0.0");
  EXPECT_EQ(set.CellText(1, 3, 3.0), "-333");
  EXPECT_LT(set.Cs(set.Items()[1], 3.0), 0);
  EXPECT_LT(set.Ls(set.Items()[1], 3.0), 0);
}

// Text that does not parse as a number falls back to 3 pF; a decimal comma is not accepted.
TEST(CrystalCells, CpTextThatIsNotANumberCountsAsThreePf) {
  EXPECT_EQ(TCrystalSet::CpFromText("3,5"), 3.0);
  EXPECT_EQ(TCrystalSet::CpFromText(""), 3.0);
  EXPECT_EQ(TCrystalSet::CpFromText("4.7"), 4.7);
}

// AdoptMeasureRange works in both directions. An empty list takes the caller's start, stop and
// point count. A non-empty list writes its own range back into the caller's variables. After Erase
// the list is empty again and adopts.
TEST(CrystalRange, EmptyListAdoptsCallersRangeOtherwiseImposesItsOwn) {
  TCrystalSet set;
  int32_t start = 1000000, stop = 2000000, points = 400;
  set.AdoptMeasureRange(start, stop, points);
  EXPECT_EQ(set.MeasureInfoText(), "Measured from 1 000 000Hz to 2 000 000 Hz. Step count 400");
  set.AddItem(Crystal({-1, -2}));
  start = 5, stop = 6, points = 7;
  set.AdoptMeasureRange(start, stop, points);
  EXPECT_EQ(start, 1000000);
  EXPECT_EQ(stop, 2000000);
  EXPECT_EQ(points, 400);
  set.Erase();
  start = 5, stop = 6, points = 7;
  set.AdoptMeasureRange(start, stop, points);
  EXPECT_EQ(set.FMin, 5);
  EXPECT_EQ(set.Count, 7);
}

// A default set has no step count, so anything that turns an index into Hz throws. The
// frequency-based cells (Fs, Ls) are shown empty, while level and group cells still show.
TEST(CrystalRange, ZeroStepCountCannotBeSweptNorShownAsFrequencies) {
  TCrystalSet set;
  set.AddItem(Crystal({-20, -4, -30}, "G"));
  EXPECT_THROW(set.SweepStep(), ArithmeticError);
  EXPECT_THROW(set.FreqIdx2Freq(1), ArithmeticError);
  EXPECT_EQ(set.CellText(0, 1, 3.0), "");
  EXPECT_EQ(set.CellText(0, 6, 3.0), "");
  EXPECT_EQ(set.CellText(0, 4, 3.0), "4.0");
  EXPECT_EQ(set.CellText(0, 7, 3.0), "G");
}

// ---- Crystal lines and the .cdat file ----------------------------------------------------------

TEST(CrystalLine, RoundTripsAndRejectsBadLevels) {
  // A line is the group, then levels separated by semicolons. Process runs on load: the highest
  // level, −3.12, sits at index 2 (Fs), and the lowest, −31.25, at index 0 (Fp).
  TQParam q;
  q.FromString("Group_12;-31.25;-30.9;-3.12");
  EXPECT_EQ(q.Group, "Group_12");
  EXPECT_EQ(q.Resp, (std::vector<double>{-31.25, -30.9, -3.12}));
  EXPECT_EQ(q.Fs, 2);
  EXPECT_EQ(q.Fp, 0);
  EXPECT_EQ(q.ToString(), "Group_12;-31.25;-30.9;-3.12");

  // A level that does not convert throws ConvertError and leaves the crystal as it was.
  EXPECT_THROW(q.FromString("G;-1;x;-3"), ConvertError);
  EXPECT_EQ(q.Group, "Group_12"); // unchanged by the failed line

  // A line without any semicolon gives an empty group and no levels rather than an error.
  q.FromString("lonely");
  EXPECT_EQ(q.Group, "");
  EXPECT_TRUE(q.Resp.empty());
}

class CrystalFile : public testing::Test {
protected:
  // Each test gets its own directory named after the test, and TearDown removes it.
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("cdat_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& content) {
    const std::string p = (dir_ / "in.cdat").string();
    // Binary mode writes the content's line endings exactly as given.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // A list that a failed load must leave exactly as it is.
  static TCrystalSet Existing() {
    // Three crystals on a two-step range; the later assertions check every one of these values
    // after a failed load.
    TCrystalSet set;
    set.FMin = 100;
    set.FMax = 200;
    set.Count = 2;
    set.AddItem(Crystal({-1, -2, -3}, "Old"));
    set.AddItem(Crystal({-4, -5, -6}));
    set.AddItem(Crystal({-7, -8, -9}));
    return set;
  }
  static void ExpectExisting(const TCrystalSet& set) {
    EXPECT_EQ(set.FMin, 100);
    EXPECT_EQ(set.FMax, 200);
    EXPECT_EQ(set.Count, 2);
    ASSERT_EQ(set.Size(), 3u);
    EXPECT_EQ(set.Items()[0].Group, "Old");
  }

  fs::path dir_;
};

// The layout is FMin, FMax and Count on the first three lines, then "Cp=" with the caller's text
// verbatim, then one crystal line per item, all ending in CRLF; 1e-5 is written as "1E-5". Loading
// replaces the whole existing list and returns the Cp text through cp.
TEST_F(CrystalFile, SavesWithCrLfAndLoadsBack) {
  TCrystalSet set;
  set.FMin = 9990000;
  set.FMax = 10040000;
  set.Count = 2;
  set.AddItem(Crystal({-1.5, -2.25, -3}, "G1"));
  set.AddItem(Crystal({-0.1, 1e-5, -40}));
  const std::string path = (dir_ / "list.cdat").string();
  set.SaveToFile(path, "4,7");
  EXPECT_EQ(Read(path), "9990000\r\n10040000\r\n2\r\nCp=4,7\r\nG1;-1.5;-2.25;-3\r\n"
                        ";-0.1;1E-5;-40\r\n");

  TCrystalSet loaded = Existing();
  std::string cp;
  ASSERT_TRUE(loaded.LoadFromFile(path, cp));
  EXPECT_EQ(cp, "4,7");
  EXPECT_EQ(loaded.FMin, 9990000);
  EXPECT_EQ(loaded.FMax, 10040000);
  ASSERT_EQ(loaded.Size(), 2u); // the third old crystal is gone too
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(loaded.Items()[i].Group, set.Items()[i].Group);
    EXPECT_EQ(loaded.Items()[i].Resp, set.Items()[i].Resp);
    EXPECT_EQ(loaded.Items()[i].Fs, set.Items()[i].Fs);
  }
}

// Without a "Cp=" line the crystals start on line four and cp becomes "3"; bare LF line endings
// are accepted.
TEST_F(CrystalFile, FileWithoutCpLineStartsCrystalsOnLineFour) {
  TCrystalSet set = Existing();
  std::string cp = "9";
  ASSERT_TRUE(set.LoadFromFile(Write("1000\n2000\n2\nG;-1;-2;-3\n;-4;-5;-6\n"), cp));
  EXPECT_EQ(cp, "3");
  ASSERT_EQ(set.Size(), 2u);
  EXPECT_EQ(set.Items()[0].Group, "G");
}

TEST_F(CrystalFile, RangeOnlyFileIsAnEmptyList) {
  TCrystalSet set = Existing();
  std::string cp;
  ASSERT_TRUE(set.LoadFromFile(Write("1000\r\n2000\r\n2\r\n"), cp));
  EXPECT_EQ(set.FMin, 1000);
  EXPECT_EQ(set.Size(), 0u);
  EXPECT_EQ(cp, "3");
}

struct BadFileCase {
  const char* name;
  const char* content;
  bool isConvertError; // false: not a crystal list, returns false
};

// Fewer than three lines is not a crystal list and returns false. A non-integer range value or a
// bad level throws ConvertError. In every case the list, its distance table and cp stay as they
// were.
class CrystalBadFile : public CrystalFile, public testing::WithParamInterface<BadFileCase> {};

TEST_P(CrystalBadFile, ChangesNothing) {
  TCrystalSet set = Existing();
  // GetDist builds the distance table on first use; a failed load must not drop it.
  set.GetDist(0, 1); // a built table must survive too
  std::string cp = "unchanged";
  const std::string path = Write(GetParam().content);
  if (GetParam().isConvertError)
    EXPECT_THROW(set.LoadFromFile(path, cp), ConvertError);
  else
    EXPECT_FALSE(set.LoadFromFile(path, cp));
  ExpectExisting(set);
  EXPECT_EQ(cp, "unchanged");
  EXPECT_TRUE(set.HasDistanceTable());
}

INSTANTIATE_TEST_SUITE_P(
    Files, CrystalBadFile,
    testing::Values(BadFileCase{"TwoLines", "1000\r\n2000\r\n", false},
                    BadFileCase{"Empty", "", false},
                    BadFileCase{"RangeNotInteger", "1000\r\n2000.5\r\n2\r\nCp=3\r\n", true},
                    BadFileCase{"LevelNotNumber",
                                "1000\r\n2000\r\n2\r\nCp=3\r\nG;-1;-2\r\nG;-1;?\r\n", true},
                    BadFileCase{"EmptyLevel", "1000\r\n2000\r\n2\r\nCp=3\r\nG;\r\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be opened throws Error rather than returning false, and the list is kept.
TEST_F(CrystalFile, MissingFileFailsWithMessage) {
  TCrystalSet set = Existing();
  std::string cp;
  EXPECT_THROW(set.LoadFromFile((dir_ / "none.cdat").string(), cp), Error);
  ExpectExisting(set);
}

// ---- Distances ---------------------------------------------------------------------------------

// Crystals of one-point sweeps under the integral metric sit on a line: distance = |a - b|.
TCrystalSet Line(const std::vector<double>& values, const std::vector<std::string>& groups = {}) {
  // Count is 1 while every crystal has one level, so crystals compare only through their single
  // value.
  TCrystalSet set;
  set.FMin = 1000;
  set.FMax = 2000;
  set.Count = 1;
  set.SetMetric(cmIntegral);
  std::vector<TQParam> items;
  for (size_t i = 0; i < values.size(); ++i)
    items.push_back(Crystal({values[i]}, i < groups.size() ? groups[i] : ""));
  set.SetItems(std::move(items));
  return set;
}

std::vector<std::string> Groups(const TCrystalSet& set) {
  std::vector<std::string> g;
  for (const TQParam& q : set.Items())
    g.push_back(q.Group);
  return g;
}

// Under the default metric the distance is |ΔFs| + |ΔFp| in Hz: one index each way at 100 Hz gives
// 200. It is symmetric, and it is kNoDistance on the diagonal and between sweeps of different
// length.
TEST(CrystalDistance, BothMetricsAndIncomparableSweeps) {
  TCrystalSet set;
  set.FMin = 1000000;
  set.FMax = 1000400;
  set.Count = 4;                               // 100 Hz per point
  set.AddItem(Crystal({-5, 0, -1, -30, -2}));  // Fs 1, Fp 3
  set.AddItem(Crystal({-5, -1, 0, -20, -40})); // Fs 2, Fp 4
  set.AddItem(Crystal({0, -1, -2}));           // shorter sweep
  EXPECT_DOUBLE_EQ(set.GetDist(0, 1), 100 + 100);
  EXPECT_EQ(set.GetDist(1, 0), set.GetDist(0, 1));
  EXPECT_EQ(set.GetDist(1, 1), kNoDistance);
  EXPECT_EQ(set.GetDist(0, 2), kNoDistance);

  // Switching metric drops the table. The integral metric is the root of the summed squared level
  // differences: 0, 1, 1, 10 and 38 dB here.
  set.SetMetric(cmIntegral);
  EXPECT_FALSE(set.HasDistanceTable());
  EXPECT_DOUBLE_EQ(set.GetDist(0, 1), std::sqrt(0 + 1 + 1 + 100 + 38 * 38));
  EXPECT_EQ(set.GetDist(2, 1), kNoDistance);
  // Three crystals give three pairs, so the table holds one double per unordered pair.
  EXPECT_EQ(set.DistanceTableBytes(), 3 * sizeof(double));
  set.SetMetric(cmIntegral);
  EXPECT_TRUE(set.HasDistanceTable()); // same metric: table kept
}

// SetGroup keeps the table, while deleting or adding a crystal drops it. After deleting value 0,
// values 1 and 5 remain, 4 apart.
TEST(CrystalDistance, ListChangesDropTheTableButGroupNamesDoNot) {
  TCrystalSet set = Line({0, 1, 5});
  set.GetDist(0, 1);
  set.SetGroup(0, "A");
  EXPECT_TRUE(set.HasDistanceTable());
  set.DeleteItem(0);
  EXPECT_FALSE(set.HasDistanceTable());
  EXPECT_DOUBLE_EQ(set.GetDist(0, 1), 4); // rebuilt for the new rows
  set.AddItem(Crystal({7}));
  EXPECT_FALSE(set.HasDistanceTable());
}

// The diameter is the largest distance within the index set: {0, 3, 1} gives 3. A single member
// has no pair and yields kMinDistance.
TEST(CrystalDistance, DiameterIsLargestPairwiseDistance) {
  TCrystalSet set = Line({0, 3, 1, 10});
  const std::vector<size_t> three{0, 1, 2}, one{3};
  EXPECT_DOUBLE_EQ(set.GetDiameter(three), 3);
  EXPECT_EQ(set.GetDiameter(one), kMinDistance);
}

// ---- CreateGroup -------------------------------------------------------------------------------

struct GroupCase {
  const char* name;
  std::vector<double> values;
  std::vector<std::string> before;
  int size;
  std::string title;
  std::vector<std::string> after;
};

class CreateGroup : public testing::TestWithParam<GroupCase> {};

TEST_P(CreateGroup, MarksTheExpectedCrystals) {
  TCrystalSet set = Line(GetParam().values, GetParam().before);
  // CreateGroup marks `size` free crystals with the smallest diameter. {30, 31, 32.5} (diameter
  // 2.5) beats {10, 11, 13} (diameter 3). Crystals of other groups are skipped, and among equal
  // candidates the lower index wins. An empty title, a size below two or too few free crystals
  // change nothing.
  set.CreateGroup(GetParam().size, GetParam().title);
  EXPECT_EQ(Groups(set), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateGroup,
    testing::Values(
        GroupCase{"TightestTriple",
                  {0, 10, 11, 13, 30, 31, 32.5, 50},
                  {},
                  3,
                  "A",
                  {"", "", "", "", "A", "A", "A", ""}},
        // {2, 3} is as tight as {0, 1} but not strictly better: the lower seed keeps it.
        GroupCase{"EqualGroupKeepsLowestSeed", {0, 1, 10, 11}, {}, 2, "A", {"A", "A", "", ""}},
        GroupCase{"EqualCandidatesLowestIndex", {5, 0, 10}, {}, 2, "A", {"A", "A", ""}},
        GroupCase{"OtherGroupsNeitherUsedNorChanged",
                  {0, 0.1, 5, 5.2, 9},
                  {"X", "X"},
                  2,
                  "B",
                  {"X", "X", "B", "B", ""}},
        // The old "G" is freed after the first seed; its crystal 0 joins the new "G".
        GroupCase{"TitleOfExistingGroupTakesItOver",
                  {0, 0.2, 50, 50.5, 100},
                  {"G", "", "", "", "G"},
                  2,
                  "G",
                  {"G", "G", "", "", ""}},
        GroupCase{"EmptyTitleMarksNothing", {0, 1, 2}, {}, 2, "", {"", "", ""}},
        GroupCase{"SizeBelowTwoMarksNothing", {0, 1, 2}, {}, 1, "A", {"", "", ""}},
        GroupCase{"TooFewFreeCrystals", {0, 1, 2, 3}, {"X", "", "X"}, 3, "A", {"X", "", "X", ""}},
        GroupCase{"WholeListAsOneGroup", {4, 0, 2}, {}, 3, "A", {"A", "A", "A"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only crystals of equal sweep length are comparable. Asking for four finds just three three-point
// crystals and marks none, and a two-point group cannot grow with three-point crystals.
TEST(CrystalGroups, DifferentSweepLengthsNeverShareAGroup) {
  TCrystalSet set;
  set.FMin = 1000;
  set.FMax = 2000;
  set.Count = 2;
  set.SetMetric(cmIntegral);
  set.SetItems({Crystal({0, 0}), Crystal({0, 0, 0}), Crystal({1, 1, 1}), Crystal({0, 0.5}),
                Crystal({3, 3, 3})});
  set.CreateGroup(4, "A");
  EXPECT_EQ(Groups(set), (std::vector<std::string>{"", "", "", "", ""}));
  set.CreateGroup(3, "A");
  EXPECT_EQ(Groups(set), (std::vector<std::string>{"", "A", "A", "", "A"}));
  set.ClearAllGroups();
  set.CreateGroup(2, "B");
  EXPECT_EQ(Groups(set), (std::vector<std::string>{"B", "", "", "B", ""}));
  EXPECT_FALSE(set.IncreaseGroup("B")); // only three-point crystals are free
  EXPECT_EQ(Groups(set), (std::vector<std::string>{"B", "", "", "B", ""}));
}

// ---- Growing, shrinking and removing groups ----------------------------------------------------

TEST(CrystalGroups, IncreaseAddsFreeCrystalKeepingDiameterSmallest) {
  // Group A is {0, 1}, and Z's crystal is not free. Adding value 1.5 keeps the diameter at 1.5,
  // the smallest of the free choices 3, 1.5 and 10.
  TCrystalSet set = Line({0, 1, 3, 1.5, 10, 1.2}, {"A", "A", "", "", "", "Z"});
  ASSERT_TRUE(set.IncreaseGroup("A"));
  EXPECT_EQ(Groups(set), (std::vector<std::string>{"A", "A", "", "A", "", "Z"}));
  // Equal diameters (2 either way): the lower index joins.
  TCrystalSet tie = Line({0, 1, 2, -1}, {"A", "A"});
  ASSERT_TRUE(tie.IncreaseGroup("A"));
  EXPECT_EQ(Groups(tie), (std::vector<std::string>{"A", "A", "A", ""}));
  EXPECT_FALSE(tie.IncreaseGroup("")); // free crystals are not a group
}

struct DecreaseCase {
  const char* name;
  std::vector<double> values;
  std::vector<std::string> before, after;
};

class DecreaseGroup : public testing::TestWithParam<DecreaseCase> {};

// DecreaseGroup frees the member whose removal leaves the smallest diameter: in {0, 1, 10} that is
// 10. In a pair both choices tie and the first member goes, and a single member is freed outright.
TEST_P(DecreaseGroup, FreesTheWorstMember) {
  TCrystalSet set = Line(GetParam().values, GetParam().before);
  EXPECT_TRUE(set.DecreaseGroup("A"));
  EXPECT_EQ(Groups(set), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecreaseGroup,
    testing::Values(
        DecreaseCase{"Outlier", {0, 1, 10, 0.5}, {"A", "A", "A", "B"}, {"A", "A", "", "B"}},
        DecreaseCase{"PairLosesFirstMember", {0, 1}, {"A", "A"}, {"", "A"}},
        DecreaseCase{"SingleMemberLosesIt", {0, 1}, {"", "A"}, {"", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CrystalGroups, ClearAndDeleteActOnOneGroupOnly) {
  // ClearGroup only frees crystals, while DeleteGroupItems removes them from the list and drops
  // the table.
  TCrystalSet set = Line({0, 1, 2, 3, 4}, {"A", "B", "A", "", "B"});
  set.ClearGroup("A");
  EXPECT_EQ(Groups(set), (std::vector<std::string>{"", "B", "", "", "B"}));
  set.GetDist(0, 1);
  set.DeleteGroupItems(""); // free crystals are no group: nothing deleted
  EXPECT_EQ(set.Size(), 5u);
  set.DeleteGroupItems("B");
  ASSERT_EQ(set.Size(), 3u);
  EXPECT_EQ(set.Items()[1].Resp[0], 2);
  EXPECT_FALSE(set.HasDistanceTable());
  set.CreateGroup(2, "C"); // works on the rebuilt table: values 0, 2, 3 remain
  EXPECT_EQ(Groups(set), (std::vector<std::string>{"", "C", "C"}));
  set.ClearAllGroups();
  EXPECT_EQ(Groups(set), (std::vector<std::string>{"", "", ""}));
}

TEST(CrystalGroups, MetricChangeBetweenRunsRegroups) {
  // Under Fs-Fp crystals 0 and 1 (and 2 and 3) are identical; by level 0 and 2 are closest.
  TCrystalSet set;
  set.FMin = 1000;
  set.FMax = 1300;
  set.Count = 3;
  set.SetItems({Crystal({0, -50, -60, -80}), Crystal({-30, -80, -90, -110}),
                Crystal({0, -51, -62, -61}), Crystal({-40, -95, -110, -100})});
  set.CreateGroup(2, "A");
  EXPECT_EQ(Groups(set), (std::vector<std::string>{"A", "A", "", ""}));
  set.ClearAllGroups();
  set.SetMetric(cmIntegral);
  set.CreateGroup(2, "A");
  EXPECT_EQ(Groups(set), (std::vector<std::string>{"A", "", "A", ""}));
}

TEST(CrystalGroups, DefaultTitleComesFromTheClock) {
  // The title is built from the time value passed in, so the test needs no real clock.
  EXPECT_EQ(TCrystalSet::DefaultGroupTitle(0.0123), "Group_1512");
}

} // namespace
} // namespace rf
