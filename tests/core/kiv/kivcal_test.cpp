// Detector calibration record: table lookup, level conversions, the .cfg file and file names.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include "base/errors.h"
#include "kiv/kivcal.h"

namespace rf {
namespace {

namespace fs = std::filesystem;

// Sets only model, table size and VNA flag. The defaults are model 0, 450 calibration points and
// no VNA.
TKivDevice Device(uint8_t model = 0, int32_t calPoints = 450, bool vna = false) {
  TKivDevice d;
  d.KivModel = model;
  d.CalPoints = calPoints;
  d.HasVNA = vna;
  return d;
}

// ---- Table lookup -----------------------------------------------------------------------------

struct IndexCase {
  int32_t freq;
  int32_t calPoints;
  int index;
};

class FreqIndexCase : public testing::TestWithParam<IndexCase> {};

TEST_P(FreqIndexCase, MapsHertzToTableEntries) {
  EXPECT_EQ(FreqIndex(GetParam().freq, Device(0, GetParam().calPoints)), GetParam().index)
      << GetParam().freq << " Hz";
}

// Below about 1 MHz the index is negative and counts 100 kHz steps, with halves going to the even
// neighbour: 150 kHz and 250 kHz give -2, 350 kHz gives -4. It never comes nearer zero than -1,
// and it stays within the table even when CalPoints is larger.
INSTANTIATE_TEST_SUITE_P(
    Table, FreqIndexCase,
    testing::Values(IndexCase{949999, 450, -9}, IndexCase{950000, 450, 1},
                    IndexCase{1000000, 450, 1}, IndexCase{1000001, 450, 2},
                    IndexCase{40000, 450, -1}, IndexCase{0, 450, -1}, // lower limit
                    IndexCase{150000, 450, -2}, IndexCase{250000, 450, -2}, // halves to even
                    IndexCase{350000, 450, -4}, IndexCase{148500000, 450, 148},
                    IndexCase{148999998, 450, 148}, // just below the fundamental top
                    IndexCase{148999999, 450, 149}, // at the top
                    IndexCase{149000000, 450, 149}, IndexCase{446999997, 450, 447},
                    IndexCase{300000000, 200, 200},      // model 4 tables end at 200 MHz
                    IndexCase{1100000000, 1200, 1000},   // never beyond the table
                    IndexCase{5000000, 0, 1}));          // a zero range still finds an entry

struct LogIndexCase {
  int32_t freq;
  int index;
};

class WideLogIndexCase : public testing::TestWithParam<LogIndexCase> {};

// 1 MHz lies five decades above 10 Hz, so its index is 1 + 5*50 = 251. Anything at or below 10 Hz
// gives entry 1.
TEST_P(WideLogIndexCase, FiftyEntriesPerDecadeFrom10Hz) {
  EXPECT_EQ(WideLogIndex(GetParam().freq), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Table, WideLogIndexCase,
                         testing::Values(LogIndexCase{10, 1}, LogIndexCase{5, 1},
                                         LogIndexCase{100, 51}, LogIndexCase{1000, 101},
                                         LogIndexCase{1000000, 251}, LogIndexCase{5000000, 286},
                                         LogIndexCase{446999997, 384}));

// ---- Level conversions ------------------------------------------------------------------------

class Levels : public testing::Test {
protected:
  // Only a few entries are filled and the rest stay zero, so each case shows which table and which
  // entry Cvt read.
  Levels() {
    cal_->Slope = 0.1;
    cal_->MagNarrow[5] = 1000;
    cal_->MagNarrowHiZ[5] = 2000;
    cal_->MagWide[5] = 3000;
    cal_->MagNarrowLow[3] = 100;
    cal_->MagNarrowLowHiZ[3] = 200;
    cal_->MagWideLow[3] = 300;
    cal_->MagWide[251] = 500; // 1 MHz on model 3's logarithmic grid
  }
  std::unique_ptr<TCalibrationData> cal_ = std::make_unique<TCalibrationData>();
};

struct CvtCase {
  uint8_t model;
  TKivMode mode;
  int32_t freq;
  int32_t val;
  double db;
};

class CvtLevel : public Levels, public testing::WithParamInterface<CvtCase> {};

TEST_P(CvtLevel, UsesTheModesReferenceEntry) {
  const CvtCase& c = GetParam();
  EXPECT_NEAR(cal_->Cvt(c.mode, c.freq, c.val, Device(c.model)), c.db, 1e-9);
}

// Models 0 to 3 give (reading - reference) * Slope. Narrow at entry 5 gives (1100-1000)*0.1 = 10,
// and at 300 kHz low entry 3 gives (150-100)*0.1 = 5. VNA gives 0. Model 3 wide at 5 MHz reads
// empty entry 286, so 3000*0.1 = 300. Model 4 gives 20*log10(reading/reference): 2000/1000 gives
// 6.02 dB and 100/1000 gives -20.
INSTANTIATE_TEST_SUITE_P(
    Table, CvtLevel,
    testing::Values(CvtCase{0, mdNarrow, 5000000, 1100, 10},
                    CvtCase{0, mdNarrowHiZ, 5000000, 1900, -10},
                    CvtCase{0, mdWide, 5000000, 3050, 5}, CvtCase{0, mdVNA, 5000000, 1234, 0},
                    CvtCase{0, mdNarrow, 300000, 150, 5}, CvtCase{0, mdNarrowHiZ, 300000, 150, -5},
                    CvtCase{0, mdWide, 300000, 300, 0},
                    CvtCase{3, mdWide, 1000000, 600, 10},  // logarithmic entry 251
                    CvtCase{3, mdWide, 5000000, 3000, 300}, // entry 286, not the 5 MHz entry
                    CvtCase{3, mdNarrow, 5000000, 1000, 0}, // other modes keep the MHz grid
                    CvtCase{0, mdWide, 1000000, 600, 60},  // linear grid: entry 1
                    // model 4: amplitude ratio against the narrow 50 ohm tables in every mode
                    CvtCase{4, mdNarrow, 5000000, 2000, 6.020599913279624},
                    CvtCase{4, mdWide, 5000000, 100, -20}, CvtCase{4, mdVNA, 300000, 10, -20}));

TEST_F(Levels, Model4WithAZeroReferenceOrReadingThrowsArithmeticError) {
  const TKivDevice twib = Device(4, 200);
  // The reference at entry 7 is zero. That, or a reading at or below zero, must throw
  // ArithmeticError.
  EXPECT_THROW(cal_->Cvt(mdNarrow, 7000000, 1000, twib), ArithmeticError); // entry 7 is zero
  EXPECT_THROW(cal_->Cvt(mdNarrow, 5000000, 0, twib), ArithmeticError);
  EXPECT_THROW(cal_->Cvt(mdNarrow, 5000000, -5, twib), ArithmeticError);
}

// (1200-1000)*0.05 = 10 added to -10 gives 0, and (800-1000)*0.05 = -10 added to -10 gives -20.
TEST_F(Levels, CvtVMeterIsRelativeToTheReferencePoint) {
  cal_->VMeter = 1000;
  cal_->Slope = 0.05;
  cal_->VMeterRefdbm = -10;
  EXPECT_DOUBLE_EQ(cal_->CvtVMeter(1200), 0);
  EXPECT_DOUBLE_EQ(cal_->CvtVMeter(800), -20);
}

struct ZCase {
  int32_t freq;
  double level;  // dB above Level300 + ZCorr
  double ohm;
};

class CalcZCase : public testing::TestWithParam<ZCase> {};

TEST_P(CalcZCase, ConvertsTheLevelRatio) {
  auto cal = std::make_unique<TCalibrationData>();
  cal->RZ = 20;
  cal->ZCorr[1] = -2;
  cal->ZCorr[10] = 1.5;
  // Frequencies below the main table use entry 1, hence the floor at 1. The level includes that
  // entry's ZCorr, which CalcZ must take off again.
  const int i = std::max(FreqIndex(GetParam().freq, Device()), 1);
  const double level300 = -30;
  const double level = level300 + cal->ZCorr[static_cast<size_t>(i)] + GetParam().level;
  EXPECT_NEAR(cal->CalcZ(GetParam().freq, level, level300, Device()), GetParam().ohm, 1e-6);
}

// With d = 10^(offset/20), the cases give Z = 300/(d-1) - RZ clamped to 0..1000. d=2 gives 280,
// d=4 gives 80, and d=1.1 gives 2980, clamped to 1000. 40 dB gives d=100 and 300/99 - 20 < 0,
// clamped to 0.
INSTANTIATE_TEST_SUITE_P(
    Table, CalcZCase,
    testing::Values(ZCase{10000000, 0, 1000},                  // d == 1
                    ZCase{500000, 0, 1000},                    // low frequencies use entry 1
                    ZCase{10000000, 20 * std::log10(2.0), 280}, // 300 / (2 - 1) - RZ
                    ZCase{10000000, 20 * std::log10(4.0), 80},
                    ZCase{10000000, 20 * std::log10(1.1), 1000}, // clamped above
                    ZCase{10000000, 40, 0},                      // clamped below
                    ZCase{10000000, -20, 0},                     // d < 1: negative, clamped
                    ZCase{10000000, 1e6, 0}));                   // d overflows

TEST(CalcZ, ALevelThatIsNotANumberGivesZero) {
  TCalibrationData cal;
  // NaN passes through every comparison, so only an explicit result of 0 satisfies this.
  EXPECT_EQ(cal.CalcZ(10000000, std::nan(""), 0, Device()), 0);
}

struct SwrCase {
  double level;
  double swr;
};

class ReturnLossToSWRCase : public testing::TestWithParam<SwrCase> {};

// With rho = 10^(level/20), SWR = (1+rho)/(1-rho), capped at 10. -20 dB gives rho 0.1 and 1.1/0.9.
// A level of 0 or above gives rho >= 1, capped to 10. -infinity gives rho 0 and SWR 1, and NaN
// gives 10.
TEST_P(ReturnLossToSWRCase, LimitsTheResultTo10) {
  EXPECT_NEAR(ReturnLossToSWR(GetParam().level), GetParam().swr, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReturnLossToSWRCase,
    testing::Values(SwrCase{0, 10}, SwrCase{3, 10}, SwrCase{-20, 1.1 / 0.9},
                    SwrCase{-40, 1.01 / 0.99}, SwrCase{-1, 10}, // 1.891 / 0.109 > 10
                    SwrCase{-2, (1 + std::pow(10, -0.1)) / (1 - std::pow(10, -0.1))},
                    SwrCase{-HUGE_VAL, 1}, SwrCase{std::nan(""), 10}));

// ---- The .cfg file ----------------------------------------------------------------------------

class CalFile : public testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "rf_kivcal_XXXXXX").string();
    // mkdtemp fills in the XXXXXX and creates the folder, so each test gets its own directory,
    // which TearDown removes.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Binary mode, so "\r\n" line ends are written and read byte for byte.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream f(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // A record whose every entry differs from zero, to see what a load leaves alone.
  static std::unique_ptr<TCalibrationData> Filled(int32_t base) {
    auto cal = std::make_unique<TCalibrationData>();
    cal->XTalFreq = base;
    cal->Slope = base;
    cal->VMeter = base;
    // Tables are indexed from 1; slot 0 isn't filled.
    for (size_t i = 1; i <= kCalEntries; ++i) {
      cal->ZCorr[i] = base + static_cast<double>(i);
      cal->MagNarrow[i] = base + static_cast<int32_t>(i);
      cal->MagNarrowHiZ[i] = base + static_cast<int32_t>(i);
      cal->MagWide[i] = base + static_cast<int32_t>(i);
    }
    for (size_t j = 1; j <= kCalLowEntries; ++j) {
      cal->MagNarrowLow[j] = base + static_cast<int32_t>(j);
      cal->MagNarrowLowHiZ[j] = base + static_cast<int32_t>(j);
      cal->MagWideLow[j] = base + static_cast<int32_t>(j);
    }
    return cal;
  }
  fs::path dir_;
};

// Keys come in a fixed order with CRLF line ends. ZCorr items are separated by ";" and integer
// items by ",", and exponents use an upper-case E. The main lists stop after CalPoints (3)
// entries, so ZCorr's 99 is dropped, while the low lists always write all nine, zeros included.
TEST_F(CalFile, SaveWritesKeysInOrderWithTheirListSeparators) {
  TCalibrationData cal;
  cal.XTalFreq = 25003600;
  cal.Slope = 0.0235;
  cal.RZ = 12.5;
  cal.ZCorr = {0, 0.1, -1e-6, 2, 99};  // entry 4 lies beyond CalPoints
  cal.MagNarrow = {0, 1, 2, 3, 4};
  cal.MagNarrowLow = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  cal.MagNarrowHiZ = {0, -4, 5, 6};
  cal.MagWide = {0, 7, 8, 9};
  cal.MagWideLow[9] = 1;
  cal.VMeter = 512;
  cal.VMeterRefdbm = -13.01;
  cal.SaveToFile(Path("k.cfg"), Device(0, 3));
  EXPECT_EQ(Read("k.cfg"), "XTalFreq=25003600\r\n"
                           "Slope=0.0235\r\n"
                           "RZ=12.5\r\n"
                           "ZCorr=0.1;-1E-6;2\r\n"
                           "MagNarrow=1,2,3\r\n"
                           "MagNarrowLow=1,2,3,4,5,6,7,8,9\r\n"
                           "MagNarrowHiZ=-4,5,6\r\n"
                           "MagNarrowLowHiZ=0,0,0,0,0,0,0,0,0\r\n"
                           "MagWide=7,8,9\r\n"
                           "MagWideLow=0,0,0,0,0,0,0,0,1\r\n"
                           "VMeter=512\r\n"
                           "VMeterRefdbm=-13.01\r\n");
}

TEST_F(CalFile, SaveAndLoadRoundTripAt15SignificantDigits) {
  auto saved = Filled(0);
  saved->XTalFreq = 25003617;
  saved->Slope = 0.0234567890123456789;
  saved->RZ = 1.0 / 3;
  saved->VMeterRefdbm = -1e-7 / 3;
  // Exponents from 10^-5 to 10^3 check the relative precision across magnitudes.
  for (size_t i = 1; i <= kCalEntries; ++i)
    saved->ZCorr[i] = std::sin(i) * std::pow(10, i % 9 - 5.0);
  const TKivDevice dev = Device(0, 450);
  saved->SaveToFile(Path("r.cfg"), dev);

  // Starting from -1+i shows which entries the file overwrote. Only the first 450 are written, so
  // later ones must keep their old values.
  auto loaded = Filled(-1);
  loaded->LoadFromFile(Path("r.cfg"), dev);
  EXPECT_EQ(loaded->XTalFreq, 25003617);
  EXPECT_NEAR(loaded->Slope, saved->Slope, 1e-14 * saved->Slope);
  EXPECT_NEAR(loaded->RZ, saved->RZ, 1e-15);
  EXPECT_NEAR(loaded->VMeterRefdbm, saved->VMeterRefdbm, 1e-22);
  for (size_t i = 1; i <= kCalEntries; ++i) {
    const bool inFile = i <= 450;
    SCOPED_TRACE(i);
    if (inFile) {
      EXPECT_NEAR(loaded->ZCorr[i], saved->ZCorr[i], 1e-14 * std::fabs(saved->ZCorr[i]));
      EXPECT_EQ(loaded->MagNarrow[i], saved->MagNarrow[i]);
      EXPECT_EQ(loaded->MagNarrowHiZ[i], saved->MagNarrowHiZ[i]);
      EXPECT_EQ(loaded->MagWide[i], saved->MagWide[i]);
    } else {
      EXPECT_EQ(loaded->MagWide[i], -1 + static_cast<int32_t>(i)); // not in the file: kept
    }
    // Stops at the first failing entry, so one mistake doesn't report hundreds of lines.
    if (::testing::Test::HasFailure()) break;
  }
  // Saved holds j and loaded started at -1+j, so equality shows the low tables were read.
  EXPECT_EQ(loaded->MagWideLow, saved->MagWideLow);
  EXPECT_EQ(loaded->MagNarrowLowHiZ, saved->MagNarrowLowHiZ);
}

// Keys match in any order and case, and LF alone also ends a line. A short list overwrites only
// its first items (MagNarrow[4] keeps 3), and a long one stops at CalPoints (MagWide[451] keeps
// 450). A bad or empty item stores 0, and an absent list changes nothing.
TEST_F(CalFile, ShortListsKeepOldEntriesAndSurplusItemsAreIgnored) {
  std::string many;
  for (int k = 1; k <= 500; ++k) many += (k > 1 ? "," : "") + std::to_string(10000 + k);
  // Keys in another order and case, with bad items among the good ones.
  Write("s.cfg", "magnarrow=7,8,9\r\n"
                 "MagWide=" + many + "\r\n"
                 "ZCorr=1.5;x;-2E-3\n"
                 "MagNarrowLow=1,,3\n");
  auto cal = Filled(-1);
  cal->LoadFromFile(Path("s.cfg"), Device(0, 450));
  EXPECT_EQ(cal->MagNarrow[3], 9);
  EXPECT_EQ(cal->MagNarrow[4], 3);  // kept
  EXPECT_EQ(cal->MagNarrow[450], 449);
  EXPECT_EQ(cal->MagWide[450], 10450);
  EXPECT_EQ(cal->MagWide[451], 450); // item 451 ignored
  EXPECT_EQ(cal->ZCorr[1], 1.5);
  EXPECT_EQ(cal->ZCorr[2], 0);      // bad item
  EXPECT_EQ(cal->ZCorr[3], -2e-3);
  EXPECT_EQ(cal->ZCorr[4], 3);
  EXPECT_EQ(cal->MagNarrowLow[2], 0);
  EXPECT_EQ(cal->MagNarrowLow[4], 3);
  EXPECT_EQ(cal->MagNarrowHiZ[2], 1);  // missing list: untouched
  EXPECT_EQ(cal->MagWideLow[9], 8);
}

struct ScalarCase {
  const char* file;
  int32_t xtal;
  double slope;
  int32_t vmeter;
};

class CalFileScalars : public CalFile, public testing::WithParamInterface<ScalarCase> {};

TEST_P(CalFileScalars, MissingOrBadValuesReadAsDefaults) {
  Write("v.cfg", GetParam().file);
  auto cal = Filled(77);
  cal->LoadFromFile(Path("v.cfg"), Device());
  EXPECT_EQ(cal->XTalFreq, GetParam().xtal);
  EXPECT_EQ(cal->Slope, GetParam().slope);
  EXPECT_EQ(cal->VMeter, GetParam().vmeter);
}

// Missing or unreadable scalars reset to 25003600, 0 and 0 rather than keeping the prefilled 77.
// XTalFreq accepts an exponent form and surrounding spaces. VMeter rejects 1.5 and Slope rejects a
// comma decimal. A repeated key keeps its first value.
INSTANTIATE_TEST_SUITE_P(
    Table, CalFileScalars,
    testing::Values(ScalarCase{"XTalFreq=25.0036E6\r\nSlope=\r\nVMeter=5\r\n", 25003600, 0, 5},
                    ScalarCase{"", 25003600, 0, 0},
                    ScalarCase{"VMeter=1.5\r\nSlope=2.5E-2\r\nXTalFreq= 25000000 \r\n", 25000000,
                               0.025, 0},
                    ScalarCase{"Slope=1,5\r\nXTalFreq=25003601\r\nXTalFreq=1\r\n", 25003601, 0,
                               0}));

// The message must name the path, and the record stays as filled: XTalFreq 5, MagNarrow[1] 5+1.
TEST_F(CalFile, AFileThatCannotBeReadThrowsAndLeavesTheRecord) {
  auto cal = Filled(5);
  const std::string p = Path("missing.cfg");
  try {
    cal->LoadFromFile(p, Device());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
  }
  EXPECT_EQ(cal->XTalFreq, 5);
  EXPECT_EQ(cal->MagNarrow[1], 6);
}

TEST_F(CalFile, SaveIntoAMissingFolderThrows) {
  TCalibrationData cal;
  // The nested folders under the temporary directory don't exist, so the file can't be created.
  EXPECT_THROW(cal.SaveToFile(Path("no/such/dir.cfg"), Device()), Error);
}

// ---- File names and connect-time loading --------------------------------------------------------

struct NameCase {
  const char* program;
  uint8_t model;
  bool vna;
  const char* file;
};

class CalibrationFileNameCase : public testing::TestWithParam<NameCase> {};

// The program's extension is replaced by a model suffix plus ".cfg", or the suffix is appended
// when there is none. Model 3 with a VNA takes its own suffix. A dot in a folder name such as
// "kiv-1.2" isn't taken as the extension.
TEST_P(CalibrationFileNameCase, ReplacesTheExtension) {
  const NameCase& c = GetParam();
  EXPECT_EQ(CalibrationFileName(c.program, Device(c.model, 450, c.vna)), c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CalibrationFileNameCase,
    testing::Values(NameCase{"C:\\Kiv\\Wavelark.exe", 1, false, "C:\\Kiv\\Wavelark.Quen.cfg"},
                    NameCase{"/opt/kiv/wavelark", 0, false, "/opt/kiv/wavelark.Morv.cfg"},
                    NameCase{"/opt/kiv/wavelark", 2, false, "/opt/kiv/wavelark.Xalt.cfg"},
                    NameCase{"/opt/kiv/wavelark", 3, false, "/opt/kiv/wavelark.2.cfg"},
                    NameCase{"/opt/kiv/wavelark", 3, true, "/opt/kiv/wavelark.VNA.cfg"},
                    NameCase{"/opt/kiv/wavelark", 4, false, "/opt/kiv/wavelark.Twib.cfg"},
                    NameCase{"/home/u/kiv-1.2/wavelark", 1, false,
                             "/home/u/kiv-1.2/wavelark.Quen.cfg"}));

// The model file is tried first and then the plain file. With neither present the result is
// nullopt and the record is left as it was. Otherwise the result names the file that was loaded.
TEST_F(CalFile, ConnectLoadsTheModelFileElseThePlainFileElseNothing) {
  const std::string program = Path("Wavelark.exe");
  const TKivDevice quen = Device(1);
  auto cal = Filled(1);
  EXPECT_EQ(LoadCalibrationForDevice(*cal, program, quen), std::nullopt);
  EXPECT_EQ(cal->XTalFreq, 1);

  Write("Wavelark.cfg", "XTalFreq=25000001\r\n");
  EXPECT_EQ(LoadCalibrationForDevice(*cal, program, quen), Path("Wavelark.cfg"));
  EXPECT_EQ(cal->XTalFreq, 25000001);

  Write("Wavelark.Quen.cfg", "XTalFreq=25000002\r\n");
  EXPECT_EQ(LoadCalibrationForDevice(*cal, program, quen), Path("Wavelark.Quen.cfg"));
  EXPECT_EQ(cal->XTalFreq, 25000002);
  EXPECT_EQ(PlainCalibrationFileName(program), Path("Wavelark.cfg"));
}

} // namespace
} // namespace rf
