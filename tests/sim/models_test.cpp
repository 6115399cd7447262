// The instrument models in-process: detector physics, the |Z| path, the AF generator, the Twib
// decimal readings, crystals and filters, the VNA bridge, and the commands each edition
// ignores.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "base/errors.h"
#include "kiv/kivcal.h"
#include "kiv/kivdevice.h"
#include "sim/dut.h"
#include "sim/kivmodel.h"
#include "sim/vnamodel.h"

namespace rf::sim {
namespace {

// Runs one command on an in-process instrument and returns its reply lines in order; the sink
// returns true for every line.
std::vector<std::string> Send(Instrument& ins, const std::string& command) {
  std::vector<std::string> lines;
  ins.Execute(command, [&](const std::string& l) {
    lines.push_back(l);
    return true;
  });
  return lines;
}

// The same seed drives both the edition's instrument and the parsed device under test, so equal
// arguments produce equal instruments.
std::unique_ptr<KivInstrument> MakeKiv(std::string_view model, const std::string& dut,
                                       uint32_t seed = 7) {
  return std::make_unique<KivInstrument>(*FindKivEdition(model), seed, ParseDut(dut, seed), "",
                                         25003600);
}

// Mean detector count of `n` readings at one frequency.
double MeanCount(KivInstrument& kiv, int64_t freqHz, int n = 40) {
  // Step 0 keeps every reading at the one frequency; the size check catches an edition that
  // ignores the command.
  Send(kiv, "f " + std::to_string(freqHz));
  const auto lines = Send(kiv, "r 0 " + std::to_string(n));
  EXPECT_EQ(lines.size(), std::size_t(n));
  double sum = 0;
  for (const auto& l : lines)
    sum += std::stod(l);
  return sum / n;
}

// Twenty times log10 of the magnitude, so a transmission of 0.1 gives -20 dB.
double Db(Complex t) {
  return 20 * std::log10(std::abs(t));
}

// ---- Level detectors ------------------------------------------------------------------------

TEST(KivDetectors, CountsAreLinearInDbWithOneSlopeForAllDetectors) {
  std::vector<double> slopes;
  // For each of the three detectors, nine fresh instruments sit behind pads of 0 to 40 dB in 5 dB
  // steps.
  for (int det = 0; det < 3; ++det) {
    std::vector<double> db, counts;
    for (int att = 0; att <= 40; att += 5) {
      auto kiv = MakeKiv("v3", "atten:" + std::to_string(att));
      Send(*kiv, "m" + std::to_string(det));
      db.push_back(-att);
      counts.push_back(MeanCount(*kiv, 10'000'000));
    }
    // Least-squares line through (dB, count).
    const double n = double(db.size());
    const double mx = std::accumulate(db.begin(), db.end(), 0.0) / n;
    const double my = std::accumulate(counts.begin(), counts.end(), 0.0) / n;
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < db.size(); ++i) {
      sxy += (db[i] - mx) * (counts[i] - my);
      sxx += (db[i] - mx) * (db[i] - mx);
    }
    // Least squares gives counts per dB as sxy / sxx; its inverse is the dB-per-count slope the
    // calibration uses.
    const double countsPerDb = sxy / sxx;
    const double slope = 1 / countsPerDb;
    SCOPED_TRACE("detector " + std::to_string(det));
    EXPECT_GE(slope, 0.05);
    EXPECT_LE(slope, 0.2);
    for (std::size_t i = 0; i < db.size(); ++i)
      EXPECT_NEAR((counts[i] - my) * slope, db[i] - mx, 0.15) << "at " << db[i] << " dB";
    slopes.push_back(slope);
  }
  // Detectors 1 and 2 must match detector 0's slope within 2 percent.
  EXPECT_NEAR(slopes[1], slopes[0], 0.02 * slopes[0]);
  EXPECT_NEAR(slopes[2], slopes[0], 0.02 * slopes[0]);
}

TEST(KivDetectors, OffsetsDifferPerDetectorAndFrequency) {
  const std::vector<int64_t> freqs{1'000'000, 60'000'000, 140'000'000};
  // counts[detector][frequency index], taken at 1, 60 and 140 MHz with no pad.
  double counts[3][3];
  for (int det = 0; det < 3; ++det) {
    auto kiv = MakeKiv("v3", "through");
    Send(*kiv, "m" + std::to_string(det));
    for (std::size_t k = 0; k < freqs.size(); ++k)
      counts[det][k] = MeanCount(*kiv, freqs[k]);
  }
  const double countsPerDb = KivInstrument::kCountsPerDb;
  for (std::size_t k = 0; k < freqs.size(); ++k)
    for (int a = 0; a < 3; ++a)
      for (int b = a + 1; b < 3; ++b)
        EXPECT_GT(std::abs(counts[a][k] - counts[b][k]), 1.0 * countsPerDb)
            << "detectors " << a << " and " << b << " at " << freqs[k];
  for (int det = 0; det < 3; ++det) {
    const auto [lo, hi] = std::minmax_element(counts[det], counts[det] + 3);
    // Each detector's own reading must change by more than 0.5 dB across the three frequencies.
    EXPECT_GT(*hi - *lo, 0.5 * countsPerDb) << "detector " << det;
  }
}

TEST(KivDetectors, NarrowDetectorListensOnlyAtItsFrequency) {
  auto kiv = MakeKiv("v3", "through");
  // A fresh instrument reads as if tuned to its output frequency; the retuned reading must return
  // to this within 2 counts.
  const double tuned = MeanCount(*kiv, 10'000'000);
  Send(*kiv, "n 10100000"); // 100 kHz away from the output
  const double detuned = MeanCount(*kiv, 10'000'000);
  Send(*kiv, "n 10000000");
  const double retuned = MeanCount(*kiv, 10'000'000);
  // Being 100 kHz off tune must cost more than 60 dB.
  EXPECT_GT((tuned - detuned) / KivInstrument::kCountsPerDb, 60);
  EXPECT_NEAR(retuned, tuned, 2);
}

struct AttenuationCase {
  const char* name;
  const char* dut;
  const char* command; // switched in for the attenuated reading
  // The device connected to the attenuated instrument; dut goes to the reference instrument.
  const char* dutAtt;
};

void PrintTo(const AttenuationCase& c, std::ostream* os) {
  *os << c.name;
}

class KivTwentyDb : public ::testing::TestWithParam<AttenuationCase> {};

TEST_P(KivTwentyDb, ShowsAsTwentyDbThroughTheSlope) {
  const AttenuationCase& c = GetParam();
  for (int64_t f : {1'000'000LL, 50'000'000LL, 150'000'000LL}) {
    auto ref = MakeKiv("xalt", c.dut);
    auto att = MakeKiv("xalt", c.dutAtt);
    // An empty command means no switch is sent, and the pad named in dutAtt does the attenuating.
    if (*c.command)
      Send(*att, c.command);
    // The count difference divided by counts per dB gives the attenuation, which must be 20 ± 0.35
    // dB at 1, 50 and 150 MHz.
    const double db = (MeanCount(*ref, f) - MeanCount(*att, f)) / KivInstrument::kCountsPerDb;
    EXPECT_NEAR(db, 20, 0.35) << "at " << f << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(Kiv, KivTwentyDb,
                         ::testing::Values(AttenuationCase{"switch", "through", "a1", "through"},
                                           AttenuationCase{"pad", "through", "", "atten:20"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KivDetectors, ThirdHarmonicCarriesSweepsAboveTheFundamentalRange) {
  auto kiv = MakeKiv("v3", "through"); // fundamental up to 200 MHz
  const double perDb = KivInstrument::kCountsPerDb;
  const double lower = MeanCount(*kiv, 197'000'000);
  const double below = MeanCount(*kiv, 199'000'000);
  const double above = MeanCount(*kiv, 201'000'000);
  const double beyond = MeanCount(*kiv, 601'000'000);
  // 197 and 199 MHz must agree within 0.5 dB, and the step past 200 MHz must then lie between 5
  // and 12 dB.
  EXPECT_LT(std::abs(lower - below) / perDb, 0.5);
  EXPECT_GT((below - above) / perDb, 5); // a step down to the weaker harmonic
  EXPECT_LT((below - above) / perDb, 12);
  // 601 MHz is just beyond three times the 200 MHz fundamental limit; there the reading must be
  // more than 40 dB below the 201 MHz one.
  EXPECT_LT(beyond, above - 40 * perDb); // no output at all
}

// The |Z| path measured and evaluated the way the detector calibration does it: constants from
// a terminated 20 dB pad, then |Z| of resistors from the two passes through CalcZ.
TEST(KivZPath, CalibratedBridgeGivesTheImpedance) {
  TKivDevice dev;
  dev.KivModel = 2;
  TCalibrationData cal;
  // The slope is taken from the model's counts per dB, so no slope measurement is needed.
  cal.Slope = 1 / KivInstrument::kCountsPerDb;
  const std::vector<int64_t> freqs{1'000'000, 30'000'000, 100'000'000};
  auto pad = MakeKiv("xalt", "atten:20");
  for (int64_t f : freqs) {
    // ZCorr at each frequency's table index first holds the raw count drop from z0 to z1 through
    // the pad.
    const int i = FreqIndex(int32_t(f), dev);
    Send(*pad, "z0");
    const double z0 = MeanCount(*pad, f, 80);
    Send(*pad, "z1");
    cal.ZCorr[i] = z0 - MeanCount(*pad, f, 80);
  }
  // Converts the drop at index 1 into a voltage ratio, 10^(slope × counts / 20), so a 6 dB drop
  // gives x ≈ 2.
  const double x = std::pow(10.0, cal.Slope * cal.ZCorr[1] / 20);
  // With x = 2 this gives (350 - 100) / (2 - 1) = 250 ohm.
  cal.RZ = (350 - 50 * x) / (x - 1);
  for (int64_t f : freqs) {
    const int i = FreqIndex(int32_t(f), dev);
    if (i != 1)
      cal.ZCorr[i] = (cal.ZCorr[i] - cal.ZCorr[1]) * cal.Slope;
  }
  cal.ZCorr[1] = 0;

  // Resistors of 25 and 200 ohm, each read with the path out (z0) and then in (z1), and turned
  // into |Z| by CalcZ within 5 percent.
  for (double r : {25.0, 200.0}) {
    auto kiv = MakeKiv("xalt", "r:" + std::to_string(r));
    for (int64_t f : freqs) {
      Send(*kiv, "z0");
      // Converting the mean to int32_t truncates it to a whole count, like a device reading.
      const double level = cal.Cvt(mdNarrow, int32_t(f), int32_t(MeanCount(*kiv, f, 80)), dev);
      Send(*kiv, "z1");
      const double level300 = cal.Cvt(mdNarrow, int32_t(f), int32_t(MeanCount(*kiv, f, 80)), dev);
      EXPECT_NEAR(cal.CalcZ(int32_t(f), level, level300, dev), r, 0.05 * r)
          << r << " ohm at " << f << " Hz";
    }
  }
}

// ---- AF generator ---------------------------------------------------------------------------

TEST(KivAf, GeneratorDrivesTheWideDetectorThroughTheDut) {
  for (int64_t af : {1000LL, 1'000'000LL}) {
    auto through = MakeKiv("v3", "through");
    auto pad = MakeKiv("v3", "atten:20");
    double wide[2], narrow[2];
    int k = 0;
    // The through instrument and the pad instrument go through the same steps; index 0 is through
    // and index 1 is the pad.
    for (auto* kiv : {through.get(), pad.get()}) {
      Send(*kiv, "o");
      Send(*kiv, "s " + std::to_string(af));
      Send(*kiv, "m2");
      auto l = Send(*kiv, "l 0 40");
      wide[k] = std::accumulate(l.begin(), l.end(), 0.0,
                                [](double s, const std::string& v) { return s + std::stod(v); }) /
                40;
      Send(*kiv, "m0");
      // One narrow-detector reading per instrument; the two must agree within 3 counts even though
      // the pad is 20 dB.
      narrow[k] = std::stod(Send(*kiv, "l 0 1")[0]);
      ++k;
    }
    // The wide detector must show the pad as 20 ± 0.3 dB at both 1 kHz and 1 MHz.
    EXPECT_NEAR((wide[0] - wide[1]) / KivInstrument::kCountsPerDb, 20, 0.3) << af << " Hz";
    EXPECT_NEAR(narrow[0], narrow[1], 3) << "the narrow detector does not hear the AF output";
  }
}

class KivVoltmeter : public ::testing::TestWithParam<const char*> {};

TEST_P(KivVoltmeter, WideDetectorFollowsAnExternalSignal) {
  double mean[2];
  int k = 0;
  // Two external signals 20 dB apart, measured with the RF output switched off and the wide
  // detector selected.
  for (const char* dut : {"signal:-10", "signal:-30"}) {
    auto kiv = MakeKiv(GetParam(), dut);
    Send(*kiv, "o");
    Send(*kiv, "m2");
    const auto l = Send(*kiv, "l 0 20");
    ASSERT_EQ(l.size(), 20u);
    mean[k++] = std::accumulate(l.begin(), l.end(), 0.0,
                                [](double s, const std::string& v) { return s + std::stod(v); }) /
                20;
  }
  EXPECT_NEAR((mean[0] - mean[1]) / KivInstrument::kCountsPerDb, 20, 0.3);
}

// quen and twib are left out; the IgnoredCommands cases below show that both ignore "l".
INSTANTIATE_TEST_SUITE_P(Kiv, KivVoltmeter, ::testing::Values("morv", "xalt", "v2", "v3"));

// ---- Twib: linear detector, decimal readings ------------------------------------------------

TEST(KivTwib, DecimalReadingsAreSquaredCountsOfALinearDetector) {
  auto through = MakeKiv("twib", "through");
  auto pad = MakeKiv("twib", "atten:20");
  double amp[2];
  int k = 0;
  for (auto* kiv : {through.get(), pad.get()}) {
    Send(*kiv, "f 10000000");
    double sum = 0;
    for (const std::string& l : Send(*kiv, "r 0 40")) {
      ASSERT_NE(l.find('.'), std::string::npos) << l;
      // A Twib reading is (count / 1000)², so 1000 × √reading recovers the count, which must be a
      // whole number.
      const double raw = 1000 * std::sqrt(std::stod(l));
      EXPECT_NEAR(raw, std::nearbyint(raw), 1e-6) << l << " is not the square of a count";
      sum += raw;
    }
    amp[k++] = sum / 40;
  }
  EXPECT_GT(amp[0], 1000);
  EXPECT_NEAR(amp[1] / amp[0], 0.1, 0.004); // 20 dB in voltage
}

// ---- Devices under test ---------------------------------------------------------------------

struct CrystalCase {
  const char* dutText;
  double fs, r, cm, c0; // the same parameters as numbers
};

void PrintTo(const CrystalCase& c, std::ostream* os) {
  *os << c.dutText;
}

class CrystalResonance : public ::testing::TestWithParam<CrystalCase> {};

TEST_P(CrystalResonance, SeriesFixturePassesAtFsAndBlocksAtFp) {
  const CrystalCase& c = GetParam();
  // For the default crystal this gives 10 MHz × √(1 + 20 fF / 4.5 pF) ≈ 10.0222 MHz.
  const double fp = c.fs * std::sqrt(1 + c.cm / c.c0);
  auto dut = ParseDut(c.dutText, 1);
  double fMax = 0, tMax = -1e9, fMin = 0, tMin = 1e9;
  // Scans in 1 Hz steps from 2 kHz below fs to 2 kHz above fp, recording the highest and lowest
  // transmission and where each occurs.
  for (double f = c.fs - 2000; f <= fp + 2000; f += 1) {
    const double t = Db(dut->Transmission(f));
    if (t > tMax)
      tMax = t, fMax = f;
    if (t < tMin)
      tMin = t, fMin = f;
  }
  // The holder capacitance pulls the peak a little below Fs; it stays within a few percent of
  // the resonance's width in the 100 ohm fixture.
  const double w = 2 * std::numbers::pi * c.fs;
  const double lm = 1 / (w * w * c.cm);
  // The 3 dB width of the series resonance in the 100 ohm fixture. For the default crystal Lm ≈
  // 0.01267 H, so the width is about 112 / (2π × 0.01267) ≈ 1.4 kHz and 3 percent of it is about
  // 42 Hz.
  const double width = (c.r + 100) / (2 * std::numbers::pi * lm);
  EXPECT_NEAR(fMax, c.fs, 0.03 * width);
  EXPECT_NEAR(fMin, fp, 0.03 * width);
  // At fs nearly all of the signal passes (above -3 dB); at fp the fixture blocks more than 40 dB.
  EXPECT_GT(tMax, -3);
  EXPECT_LT(tMin, -40);
}

INSTANTIATE_TEST_SUITE_P(
    Dut, CrystalResonance,
    ::testing::Values(CrystalCase{"crystal", 10e6, 12, 20e-15, 4.5e-12},
                      CrystalCase{"crystal:4M,30,10f,3p", 4e6, 30, 10e-15, 3e-12},
                      CrystalCase{"crystal:27M,25,15f,5p", 27e6, 25, 15e-15, 5e-12}));

TEST(CrystalResonance, KivSweepPeaksAtFs) {
  auto kiv = MakeKiv("v3", "crystal");
  // 201 points at 20 Hz spacing span 9.998 to 10.002 MHz, around the default crystal's 10 MHz.
  const int64_t start = 9'998'000, step = 20;
  Send(*kiv, "f " + std::to_string(start));
  const auto lines = Send(*kiv, "r " + std::to_string(step) + " 201");
  ASSERT_EQ(lines.size(), 201u);
  std::vector<double> c;
  for (const auto& l : lines)
    c.push_back(std::stod(l));
  // Centre of the points within 3 dB of the peak.
  const double peak = *std::max_element(c.begin(), c.end());
  double sum = 0, n = 0;
  for (std::size_t i = 0; i < c.size(); ++i)
    if (c[i] > peak - 3 * KivInstrument::kCountsPerDb)
      sum += double(start + int64_t(i) * step), ++n;
  EXPECT_NEAR(sum / n, 10e6, 40);
}

TEST(CrystalBatch, PartsSpreadLikeOneLotAndNextWalksThem) {
  auto kiv = MakeKiv("v3", "crystal-batch:20", 3);
  const std::string first = kiv->DutDescription();
  std::set<std::string> seen;
  std::vector<double> fs;
  for (int i = 0; i < 20; ++i) {
    const std::string d = kiv->DutDescription();
    seen.insert(d);
    const auto pos = d.find("Fs=");
    // The part's Fs is the number that follows "Fs=" in its description.
    fs.push_back(std::stod(d.substr(pos + 3)));
    // "next" connects the following part; after the 20th part the batch starts again, as checked
    // below.
    kiv->Control("next");
  }
  EXPECT_EQ(seen.size(), 20u);
  EXPECT_EQ(kiv->DutDescription(), first) << "after the last part the batch starts again";
  const double mean = std::accumulate(fs.begin(), fs.end(), 0.0) / 20;
  double var = 0;
  // The sample variance divides by n - 1 = 19.
  for (double f : fs)
    var += (f - mean) * (f - mean) / 19;
  EXPECT_NEAR(mean, 10e6, 200);
  EXPECT_GT(std::sqrt(var), 50);
  EXPECT_LT(std::sqrt(var), 400);
  // The same seed gives the same first part, and a different seed gives a different one.
  EXPECT_EQ(MakeKiv("v3", "crystal-batch:20", 3)->DutDescription(),
            MakeKiv("v3", "crystal-batch:20", 3)->DutDescription());
  EXPECT_NE(MakeKiv("v3", "crystal-batch:20", 3)->DutDescription(),
            MakeKiv("v3", "crystal-batch:20", 4)->DutDescription());
}

TEST(Bandpass, ButterworthIsThreeDbDownAtTheBandEdges) {
  const double f0 = 10.7e6, bw = 300e3;
  auto dut = ParseDut("bandpass:10.7M,300k,3,0,1G", 1); // lossless
  // The band edges are geometric about f0, with f1 × f2 = f0² and f2 - f1 = bw, so f1 solves f1² +
  // bw × f1 - f0² = 0: here f1 ≈ 10.5511 MHz and f2 ≈ 10.8511 MHz.
  const double f1 = -bw / 2 + std::sqrt(bw * bw / 4 + f0 * f0), f2 = f1 + bw;
  EXPECT_NEAR(Db(dut->Transmission(f0)), 0, 0.01);
  // -3.01 dB is 20 log10(1/√2), the Butterworth value at the band edges.
  EXPECT_NEAR(Db(dut->Transmission(f1)), -3.01, 0.05);
  EXPECT_NEAR(Db(dut->Transmission(f2)), -3.01, 0.05);
  EXPECT_LT(Db(dut->Transmission(f0 + 3 * bw)), -40);
}

TEST(Bandpass, ChebyshevRippleStaysWithinItsBoundInTheBand) {
  const double f0 = 10.7e6, bw = 300e3;
  auto dut = ParseDut("bandpass:10.7M,300k,5,0.5,1G", 1);
  const double f1 = -bw / 2 + std::sqrt(bw * bw / 4 + f0 * f0), f2 = f1 + bw;
  double worst = 0;
  // Scans the band in bw/200 steps for its deepest point.
  for (double f = f1; f <= f2; f += bw / 200)
    worst = std::min(worst, Db(dut->Transmission(f)));
  // For 0.5 dB of ripple, the deepest in-band point must lie between -0.51 and -0.45 dB.
  EXPECT_GT(worst, -0.51);
  EXPECT_LT(worst, -0.45); // the ripple is really there
  auto lossy = ParseDut("bandpass", 1);
  EXPECT_LT(Db(lossy->Transmission(f0)), -0.2); // finite Q costs some loss
  EXPECT_GT(Db(lossy->Transmission(f0)), -6);
  EXPECT_LT(Db(lossy->Transmission(f0 - 2 * bw)), -20);
}

class DutSpecs : public ::testing::TestWithParam<const char*> {};

TEST_P(DutSpecs, ParseToAFiniteImpedanceEverywhere) {
  auto dut = ParseDut(GetParam(), 1);
  EXPECT_FALSE(dut->Description().empty());
  // From 1 Hz to 600 MHz, impedance and transmission must be finite, and |T| may exceed 1 only by
  // 1e-9 of rounding.
  for (double f : {1.0, 1e3, 1e6, 100e6, 600e6}) {
    EXPECT_TRUE(std::isfinite(std::abs(dut->Impedance(f)))) << f;
    EXPECT_TRUE(std::isfinite(std::abs(dut->Transmission(f)))) << f;
    EXPECT_LE(std::abs(dut->Transmission(f)), 1.0 + 1e-9) << "a passive part gains nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Good, DutSpecs,
                         ::testing::Values("through", "thru", "open", "short", "load", "atten:20",
                                           "r:25", "rlc:20,1u,100p", "rlc:5,0,0", "crystal",
                                           "crystal:10M,12,20f,4.5p", "crystal-batch:5,7M",
                                           "bandpass", "bandpass:10.7M,200k,5,0.5,200",
                                           "signal:-10", "signal:-10,1k"));

INSTANTIATE_TEST_SUITE_P(Examples, DutSpecs, ::testing::ValuesIn([] {
                           // The static vector keeps the strings alive, because the parameters
                           // hold their c_str pointers and are used after this lambda returns.
                           static std::vector<std::string> names = DutExamples();
                           std::vector<const char*> out;
                           for (const auto& n : names)
                             out.push_back(n.c_str());
                           return out;
                         }()));

class BadDutSpecs : public ::testing::TestWithParam<const char*> {};

TEST_P(BadDutSpecs, AreRefusedWithAReadableError) {
  try {
    ParseDut(GetParam(), 1);
    // Reached only if ParseDut returned instead of throwing.
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_GT(std::string(e.what()).size(), 10u);
  }
}

INSTANTIATE_TEST_SUITE_P(Bad, BadDutSpecs,
                         ::testing::Values("", "foo", "r:", "r:-5", "r:abc", "r:10x", "rlc:1,2",
                                           "crystal:10M,12,20f", "crystal:10M,0,20f,4p",
                                           "crystal-batch:0", "crystal-batch:2.5",
                                           "bandpass:10M,20M", "bandpass:10M,1M,0", "atten:-3",
                                           "open:1", "signal:"));

TEST(DutControl, BadLineLeavesTheDutConnected) {
  auto kiv = MakeKiv("v3", "r:25");
  // Each refused control line throws Error and leaves the 25 ohm resistor connected, as the
  // description check confirms.
  EXPECT_THROW(kiv->Control("dut nonsense"), Error);
  EXPECT_THROW(kiv->Control("next"), Error); // not a batch
  EXPECT_THROW(kiv->Control("plug"), Error);
  EXPECT_EQ(kiv->DutDescription(), "resistor 25 ohm");
  kiv->Control("dut short");
  EXPECT_EQ(kiv->DutDescription(), "short");
}

// ---- VNA bridge -----------------------------------------------------------------------------

class VnaBridgeLoads : public ::testing::TestWithParam<const char*> {};

TEST_P(VnaBridgeLoads, RawRatioIsFarFromIdealButInvertible) {
  const VnaBridge bridge(5);
  auto dut = ParseDut(GetParam(), 1);
  Random noise(9);
  for (double f : {1e6, 30e6, 60e6}) {
    const Complex z = dut->Impedance(f);
    const VnaBridge::Raw ideal = bridge.Ideal(f, z);
    // The ideal raw ratio differs from z by more than half, so it cannot be read as the impedance
    // directly.
    const Complex rho = ideal.v / ideal.i;
    EXPECT_GT(std::abs(rho / z - 1.0), 0.5) << f;
    const VnaBridge::Terms t = bridge.ErrorTerms(f);
    // The error terms map the raw ratio back through (rho + b) / (c × rho + d); for the noiseless
    // reading the result must match z within 1e-9.
    EXPECT_LT(std::abs((rho + t.b) / (t.c * rho + t.d) / z - 1.0), 1e-9) << f;
    const VnaBridge::Raw r = bridge.Reading(f, z, noise);
    // A noisy reading has whole-number parts and a larger component of at least 1000, yet still
    // maps back within 0.3 percent.
    EXPECT_GE(std::max(std::abs(r.v), std::abs(r.i)), 1000) << f;
    EXPECT_EQ(r.v.real(), std::nearbyint(r.v.real()));
    const Complex rhoNoisy = r.v / r.i;
    EXPECT_LT(std::abs((rhoNoisy + t.b) / (t.c * rhoNoisy + t.d) / z - 1.0), 0.003) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Vna, VnaBridgeLoads,
                         ::testing::Values("r:25", "load", "r:200", "rlc:20,1u,100p"));

// Any numbers in a sweep command give replies a client can read: the frequency arithmetic
// saturates instead of overflowing, and the converters pin instead of printing nonsense.
TEST(AbsurdNumbers, SweepsStillAnswerFourIntegersOrACount) {
  VnaInstrument vna(true, 3, ParseDut("load", 3), "", 25003600);
  // Both sweep letters are sent after a start of 9e18 Hz, with steps at the int64 limits.
  for (const char* cmd : {"r 9223372036854775807 3", "q -9223372036854775807 3"}) {
    Send(vna, "f 9000000000000000000");
    const auto lines = Send(vna, cmd);
    ASSERT_EQ(lines.size(), 3u) << cmd;
    for (const auto& l : lines) {
      int64_t n = 0;
      const auto t = Tokens(l);
      ASSERT_EQ(t.size(), 4u) << l;
      // Each reply line must be four integers within the int32 range.
      for (auto f : t)
        EXPECT_TRUE(ParseInt(f, n) && n >= INT32_MIN && n <= INT32_MAX) << l;
    }
  }
  auto kiv = MakeKiv("v3-vna", "through");
  Send(*kiv, "f 9223372036854775807");
  EXPECT_EQ(Send(*kiv, "r 9223372036854775807 2").size(), 2u);
  EXPECT_EQ(Send(*kiv, "q 9223372036854775807 2").size(), 2u);
  // A fixed VFO at the int64 minimum behaves as a setter and gets no reply.
  EXPECT_TRUE(Send(*kiv, "v 1 -9223372036854775808").empty());
  // A source of absurd level on the detector: the converters show a number, not garbage.
  for (const char* model : {"v3", "twib"}) {
    // A source of level 10000 is applied to the wide detector on v3 and on twib.
    auto k = MakeKiv(model, "signal:10000");
    for (const auto& l : Send(*k, "l 10 5"))
      EXPECT_FALSE(l.empty() || l.find_first_not_of("0123456789.") != std::string::npos) << l;
  }
}

// ---- Commands outside an edition's set ------------------------------------------------------

struct IgnoredCase {
  const char* model;
  const char* command;
};

// Prints both the edition and the command, so a failure names both.
void PrintTo(const IgnoredCase& c, std::ostream* os) {
  *os << c.model << " \"" << c.command << "\"";
}

class IgnoredCommands : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredCommands, ChangeNothingAndAnswerNothing) {
  auto kiv = MakeKiv(GetParam().model, "through");
  Send(*kiv, "f 1000000");
  // The status is taken after a frequency set, so the ignored command has state it could change.
  const std::string before = kiv->Status();
  EXPECT_TRUE(Send(*kiv, GetParam().command).empty());
  EXPECT_EQ(kiv->Status(), before);
}

// The list mixes commands an edition lacks, such as quen "m1" and morv "a", with malformed or
// out-of-range ones such as "r 1000 0", "f abc", "m7" and "t 9".
INSTANTIATE_TEST_SUITE_P(
    Kiv, IgnoredCommands,
    ::testing::Values(IgnoredCase{"quen", "m1"}, IgnoredCase{"twib", "m2"}, IgnoredCase{"v3", "a1"},
                      IgnoredCase{"v3", "z1"}, IgnoredCase{"xalt", "a"}, IgnoredCase{"v3", "t"},
                      IgnoredCase{"morv", "a"}, IgnoredCase{"morv", "s 1000"},
                      IgnoredCase{"quen", "l 0 1"}, IgnoredCase{"twib", "l 0 1"},
                      IgnoredCase{"xalt", "t 2"}, IgnoredCase{"quen", "v 1 5000000"},
                      IgnoredCase{"v3", "q 1000 5"}, IgnoredCase{"v3", "g 1000000"},
                      IgnoredCase{"v3", "r 1000 0"}, IgnoredCase{"v3", "r 1000 -3"},
                      IgnoredCase{"v3", "l 10 0"}, IgnoredCase{"v3", "k"},
                      IgnoredCase{"v3", "f abc"}, IgnoredCase{"v3", "x 0"}, IgnoredCase{"v3", "m7"},
                      IgnoredCase{"v3", "t 9"}));

} // namespace
} // namespace rf::sim
