// The analyser's sweep record and its files: the ".vna.csv" layout, loading into a scratch
// record, Touchstone export and import, and the band list rules.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "vna/vnadata.h"

namespace rf {
namespace {

// Each test gets its own temporary directory, named from the process id and a counter that every
// test in the process shares.
class DataFiles : public testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vnadata_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A record unlike anything the tests load, to see that failed loads leave it alone.
  static TMeasuredData Sentinel() {
    // Values differ from every file the tests load, and matched is non-empty so that a load
    // clearing it would show.
    TMeasuredData d;
    d.range_start = 7000000;
    d.range_stop = 7200000;
    d.range_points = 2;
    d.step = 200000;
    d.data = {{1, 2}, {3, 4}};
    d.matched = {{5, 6}};
    return d;
  }
  // Compares field by field, with data and matched compared as whole vectors.
  static void ExpectSame(const TMeasuredData& a, const TMeasuredData& b) {
    EXPECT_EQ(a.range_start, b.range_start);
    EXPECT_EQ(a.range_stop, b.range_stop);
    EXPECT_EQ(a.range_points, b.range_points);
    EXPECT_EQ(a.step, b.step);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.matched, b.matched);
  }

  std::filesystem::path dir_;
  static inline int counter_ = 0;
};

TEST_F(DataFiles, ThreePointSweepIsWrittenByteForByte) {
  TMeasuredData d;
  d.range_start = 1000000;
  d.range_stop = 2000000;
  d.range_points = 3;
  d.step = 500000;
  d.data = {{50, 0}, {12.5, -3.25}, {1e-6, 1.5e20}};
  d.matched = {{99, 99}}; // never saved
  // Four header lines (start, stop, points, step) come first. Each point line is frequency;Re;Im,
  // with the frequency computed as start + n·step: 1000000, 1500000, 2000000. matched is not
  // written.
  d.SaveToFile(Path("a.vna.csv"));
  EXPECT_EQ(Read(Path("a.vna.csv")), "1000000\r\n2000000\r\n3\r\n500000\r\n"
                                     "1000000;50;0\r\n"
                                     "1500000;12.5;-3.25\r\n"
                                     "2000000;1E-6;1.5E20\r\n");
}

TEST_F(DataFiles, LoadTakesFrequenciesFromHeaderAndKeepsMatched) {
  // Point frequencies edited by hand, LF line ends, a trailing extra line: all ignored.
  Write(Path("b.vna.csv"), "1000000\n1001000\n3\n333\n5;50.5;-1E-3\n0;0;0\nx;25;7.25\njunk\n");
  // The file's own point frequencies 5, 0 and 'x' are ignored, even the non-numeric 'x'. The
  // header's step 333 is kept, although (stop − start)/2 would be 500.
  TMeasuredData d = Sentinel();
  d.LoadFromFile(Path("b.vna.csv"));
  EXPECT_EQ(d.range_start, 1000000);
  EXPECT_EQ(d.range_stop, 1001000);
  EXPECT_EQ(d.range_points, 3);
  EXPECT_EQ(d.step, 333);
  EXPECT_EQ(d.data, (std::vector<TRectComplex>{{50.5, -1e-3}, {0, 0}, {25, 7.25}}));
  // Loading replaces the sweep but leaves matched as it was.
  EXPECT_EQ(d.matched, Sentinel().matched);
  // PointFreq uses the header step: 1000000 + 2 × 333 = 1000666.
  EXPECT_EQ(d.PointFreq(2), 1000666);
}

struct BadDataCase {
  const char* name;
  const char* content;
  const char* message; // empty: only the kind of error is checked
  bool convertError;
};

class BadDataFile : public DataFiles, public testing::WithParamInterface<BadDataCase> {};

TEST_P(BadDataFile, IsRefusedAndChangesNothing) {
  const BadDataCase& c = GetParam();
  Write(Path("bad.vna.csv"), c.content);
  TMeasuredData d = Sentinel();
  try {
    d.LoadFromFile(Path("bad.vna.csv"));
    ADD_FAILURE() << "loaded";
  } catch (const Error& e) {
    // An empty message string skips the text check; the kind of error is checked in every case.
    if (*c.message) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // ConvertError is expected exactly for text that does not parse as a number; every other
    // refusal must be an Error of another kind.
    EXPECT_EQ(dynamic_cast<const ConvertError*>(&e) != nullptr, c.convertError) << e.what();
  }
  ExpectSame(d, Sentinel());
}

// Each point line needs exactly three fields, and zero points or a negative step is refused. '1,5'
// does not parse as a number. A short file reports how many header or point lines it has out of
// those expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadDataFile,
    testing::Values(
        BadDataCase{"FourthField", "1000\n2000\n2\n1000\n1000;1;2\n2000;1;2;3\n",
                    "invalid data format", false},
        BadDataCase{"TwoFields", "1000\n2000\n2\n1000\n1000;1\n2000;1;2\n", "invalid data format",
                    false},
        BadDataCase{"ZeroPoints", "1000\n2000\n0\n1000\n", "invalid data format", false},
        BadDataCase{"NegativeStep", "1000\n2000\n1\n-5\n1000;1;2\n", "invalid data format", false},
        BadDataCase{"HeaderNotInteger", "1000\n2000.5\n1\n1000\n1000;1;2\n", "", true},
        BadDataCase{"ValueNotNumber", "1000\n2000\n2\n1000\n1000;1;2\n2000;1,5;2\n", "", true},
        BadDataCase{"FewerPointLines", "1000\n2000\n3\n500\n1000;1;2\n1500;1;2\n",
                    "The impedance data file has 2 of its 3 point lines", false},
        BadDataCase{"HeaderCut", "1000\n2000\n",
                    "The impedance data file has 2 of its 4 header lines", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataFiles, MissingFileIsReportedAndChangesNothing) {
  TMeasuredData d = Sentinel();
  EXPECT_THROW(d.LoadFromFile(Path("none.vna.csv")), Error);
  ExpectSame(d, Sentinel());
}

TEST(MeasuredData, NearestIndexRoundsHalfToEvenAndClamps) {
  TMeasuredData d;
  // Start 1000000 Hz, step 1000, five points: the index is (f − start)/step rounded half to even
  // and clamped to 0..4.
  d.range_start = 1000000;
  d.step = 1000;
  d.data.resize(5);
  EXPECT_EQ(d.NearestIndex(0), 0);
  // 1001400 Hz is 1.4 steps, so 1; 1003500 Hz is 3.5 steps and rounds to the even 4.
  EXPECT_EQ(d.NearestIndex(1001400), 1);
  EXPECT_EQ(d.NearestIndex(1002500), 2); // half: even index
  EXPECT_EQ(d.NearestIndex(1003500), 4);
  EXPECT_EQ(d.NearestIndex(9e9), 4);
  // A zero step cannot be divided by; any frequency then gives index 0.
  d.step = 0; // a sweep whose start and stop coincide
  EXPECT_EQ(d.NearestIndex(2e6), 0);
  d.data.clear();
  // With no data there is no index, reported as −1.
  EXPECT_EQ(d.NearestIndex(1e6), -1);
}

// ---- Touchstone --------------------------------------------------------------------------------

TEST_F(DataFiles, TouchstoneExportReadsBackToTwelveDigits) {
  TMeasuredData d;
  d.range_start = 1000000;
  d.range_stop = 60000000;
  d.range_points = 6;
  // (60000000 − 1000000)/5 = 11800000, giving six points from 1 MHz to 60 MHz.
  d.step = 11800000;
  // Short, load, high and low impedances, an almost open capacitor, a timed-out zero point.
  d.data = {{0.02, 0.3}, {50, 0}, {1234.5, -987.25}, {3.3, 41}, {0.5, -150000}, {0, 0}};
  // 75 Ω becomes the reference in the option line, and reading back uses the reference found in
  // the file.
  d.SaveTouchstone(Path("s.s1p"), 75);
  const std::string text = Read(Path("s.s1p"));
  // The option line must follow a line break, so some line precedes it; data lines start with the
  // frequency in whole hertz.
  EXPECT_NE(text.find("\r\n# Hz S RI R 75\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n1000000 "), std::string::npos);

  TMeasuredData back;
  back.LoadTouchstone(Path("s.s1p"));
  EXPECT_EQ(back.range_start, d.range_start);
  // range_stop is the last frequency read, 1000000 + 5 × 11800000.
  EXPECT_EQ(back.range_stop, 60000000);
  EXPECT_EQ(back.range_points, d.range_points);
  EXPECT_EQ(back.step, d.step);
  ASSERT_EQ(back.data.size(), d.data.size());
  for (size_t i = 0; i < d.data.size(); ++i) {
    // The tolerance is relative to |z| but never below absolute, since the zero and near-short
    // points would otherwise allow no error at all.
    const double scale = std::max(1.0, CAbs(d.data[i]));
    EXPECT_NEAR(back.data[i].Re, d.data[i].Re, 1e-12 * scale) << i;
    EXPECT_NEAR(back.data[i].Im, d.data[i].Im, 1e-12 * scale) << i;
  }
}

TEST_F(DataFiles, TouchstoneOfOtherToolsReadsUnitsAndFormats) {
  // 100 ohm resistor against 50 ohm: S11 = 1/3 at 0 degrees, -9.542 dB.
  Write(Path("ma.s1p"), "! from a network analyser\n#  MHz  S  MA  R 50\n"
                        "1.5 0.333333333333333 0\n2.0 0.333333333333333 0 ! comment\n");
  // Impedance from S11 is 50·(1+S)/(1−S): S = 1/3 gives 50 × (4/3)/(2/3) = 100 Ω, and in dB
  // 20·log10(1/3) ≈ −9.5424.
  Write(Path("db.s1p"), "# kHz S DB R 50\n1500 -9.5424250943932 0\n2000 -9.5424250943932 0\n");
  // 1.5 MHz and 1500 kHz both become 1500000 Hz. Extra spaces in the option line and a trailing
  // '!' comment on a data line must be accepted.
  for (const char* name : {"ma.s1p", "db.s1p"}) {
    TMeasuredData d;
    d.LoadTouchstone(Path(name));
    EXPECT_EQ(d.range_start, 1500000) << name;
    EXPECT_EQ(d.step, 500000) << name;
    ASSERT_EQ(d.data.size(), 2u) << name;
    EXPECT_NEAR(d.data[1].Re, 100, 1e-9) << name;
    EXPECT_NEAR(d.data[1].Im, 0, 1e-9) << name;
  }
}

struct BadTouchstoneCase {
  const char* name;
  const char* content;
  const char* message;
};

class BadTouchstone : public DataFiles, public testing::WithParamInterface<BadTouchstoneCase> {};

// Every refusal must give the exact message and leave the sentinel untouched.
TEST_P(BadTouchstone, IsRefusedWithReasonAndChangesNothing) {
  const BadTouchstoneCase& c = GetParam();
  Write(Path("bad.s1p"), c.content);
  TMeasuredData d = Sentinel();
  try {
    d.LoadTouchstone(Path("bad.s1p"));
    ADD_FAILURE() << "loaded";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), c.message);
  }
  ExpectSame(d, Sentinel());
}

// Line numbers count from 1 and include the option line. Frequencies must rise by one constant
// step, so a descending pair fails too. S11 = 1 has no finite impedance, and a single point cannot
// give a step.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadTouchstone,
    testing::Values(
        BadTouchstoneCase{"Uneven", "# Hz S RI R 50\n1000 0 0\n2000 0 0\n3500 0 0\n",
                          "Touchstone file: the frequencies are not evenly spaced (line 4)"},
        BadTouchstoneCase{"Descending", "# Hz S RI R 50\n2000 0 0\n1000 0 0\n",
                          "Touchstone file: the frequencies are not evenly spaced (line 3)"},
        BadTouchstoneCase{"FractionalHz", "# Hz S RI R 50\n1000.5 0 0\n2000 0 0\n",
                          "Touchstone file: the frequency is not a whole number of hertz (line 2)"},
        BadTouchstoneCase{"TwoPort", "# Hz S RI R 50\n1000 0 0 1 0 1 0 0 0\n",
                          "Touchstone file: a one-port data line has 3 numbers (line 2)"},
        BadTouchstoneCase{"ZParameters", "# Hz Z RI R 50\n1000 50 0\n2000 50 0\n",
                          "Touchstone file: only S parameters can be read (line 1)"},
        BadTouchstoneCase{"Open", "# Hz S RI R 50\n1000 1 0\n2000 0 0\n",
                          "Touchstone file: S11 = 1 is an infinite impedance (line 2)"},
        BadTouchstoneCase{"OnePoint", "# Hz S RI R 50\n1000 0 0\n",
                          "Touchstone file: at least two points are needed"},
        BadTouchstoneCase{"Version2", "[Version] 2.0\n# Hz S RI R 50\n",
                          "Touchstone file: only Touchstone 1 one-port files can be read (line 1)"},
        BadTouchstoneCase{"NotNumber", "# Hz S RI R 50\n1000 abc 0\n",
                          "Touchstone file: 'abc' is not a number (line 2)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Bands -------------------------------------------------------------------------------------

struct BandCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<TBand> bands;
};

class BandLines : public testing::TestWithParam<BandCase> {};

// A line counts only with exactly two whole-number fields, the lower above zero and below the
// upper. Spaces around fields are allowed; bad lines are dropped and the rest keep their order.
TEST_P(BandLines, KeepOnlyRealBandsInFileOrder) {
  EXPECT_EQ(ParseBandLines(GetParam().lines), GetParam().bands);
}

// '7.2E6' is refused even though it names a whole number of hertz, as are lines with three fields,
// one field or none.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandLines,
    testing::Values(BandCase{"Band", {"7000000;7200000"}, {{7000000, 7200000}}},
                    BandCase{"Reversed", {"7200000;7000000"}, {}},
                    BandCase{"ZeroLower", {"0;100"}, {}}, BandCase{"Equal", {"100;100"}, {}},
                    BandCase{"NotNumber", {"abc;7200000", "7000000;7.2E6"}, {}},
                    BandCase{"FieldCount", {"1;2;3", "7000000", ""}, {}},
                    BandCase{"Order",
                             {"14000000;14350000", "bad", " 3500000 ; 3800000 "},
                             {{14000000, 14350000}, {3500000, 3800000}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataFiles, BandFileMissingGivesBuiltInListEmptyGivesNone) {
  // A missing file yields a built-in list of nine bands, while an existing but empty file yields
  // no bands at all.
  const std::vector<TBand> builtIn = LoadBandFile(Path("none.bands.dat"));
  ASSERT_EQ(builtIn.size(), 9u);
  EXPECT_EQ(builtIn.front(), (TBand{1810000, 2000000}));
  EXPECT_EQ(builtIn[3], (TBand{10100000, 10150000}));
  EXPECT_EQ(builtIn.back(), (TBand{28000000, 29700000}));

  Write(Path("empty.bands.dat"), "");
  EXPECT_TRUE(LoadBandFile(Path("empty.bands.dat")).empty());
  // A single band line ending in CR LF parses to exactly that band.
  Write(Path("one.bands.dat"), "7000000;7200000\r\n");
  EXPECT_EQ(LoadBandFile(Path("one.bands.dat")), (std::vector<TBand>{{7000000, 7200000}}));
}

} // namespace
} // namespace rf
