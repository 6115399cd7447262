// End to end over the simulators' pseudo-terminals: calibration sweeps taken the way the
// programs take them, the calibration records, then devices measured against the models'
// true values, on the calibration grid and between its points.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "kiv/kivcal.h"
#include "kiv/kivproto.h"
#include "sim/dut.h"
#include "simsession.h"
#include "vna/vnacal.h"
#include "vna/vnaproto.h"

namespace rf::simtest {
namespace {

// The two calibration methods the parameterised test runs: open, short and load standards, or
// three known resistors.
enum class CalKind { OpenShortLoad, ThreeResistors };

// Calibrate hands these to SetGrid in kHz, so the grid runs from 1000 to 60000 kHz in 1000 kHz
// steps.
constexpr int32_t kStartHz = 1000000, kStepHz = 1000000, kPoints = 60; // 1 .. 60 MHz

class VnaEndToEnd : public ::testing::TestWithParam<std::tuple<CalKind, const char*>> {
protected:
  // The sweep letter is chosen from the version reply the way the programs choose it, and every
  // Sweep call reuses this state.
  VnaEndToEnd() : s_("sim:vna") { state_.UseQSweep = UseQSweepFor(VNAGetVersion(*s_.link)); }

  // Switches the simulator's device under test through its control channel, sets the start
  // frequency, takes n points at the given step, then stops the device before returning.
  std::vector<TVNAData> Sweep(const std::string& dut, int32_t start, int32_t step, int32_t n) {
    s_.server->Control("dut " + dut);
    VNASetFreq(*s_.link, start);
    std::vector<TVNAData> data;
    VNASweep(*s_.link, state_, step, n, {}, data);
    VNAStop(*s_.link);
    return data;
  }

  TVNACalibrationData Calibrate(CalKind kind) {
    TVNACalibrationData cal;
    cal.SetGrid(kStartHz / 1000, (kStartHz + (kPoints - 1) * kStepHz) / 1000, kStepHz / 1000);
    auto grid = [&](const char* dut) { return Sweep(dut, kStartHz, kStepHz, kPoints); };
    // C++ leaves the evaluation order of these arguments unspecified, so the standards may be
    // swept in any order; each sweep connects its own device, so the result is the same. The
    // three-resistor form pairs 5, 50 and 500 ohm with r:5, load and r:500 in that order.
    if (kind == CalKind::OpenShortLoad)
      cal.SetCalibOSL(50, grid("open"), grid("short"), grid("load"));
    else
      cal.SetCalib3Load(5, 50, 500, grid("r:5"), grid("load"), grid("r:500"));
    return cal;
  }

  SimSession s_;
  TVNAState state_;
};

TEST_P(VnaEndToEnd, CorrectedImpedanceIsWithinOnePercentAndOneDegree) {
  const auto [kind, dutText] = GetParam();
  const TVNACalibrationData cal = Calibrate(kind);
  ASSERT_EQ(cal.CalibB.size(), std::size_t(kPoints));
  // The parsed model supplies the true impedance that each corrected reading is compared with.
  const auto dut = sim::ParseDut(dutText, 1);

  // On every grid point, then off the grid at ever different places between the points.
  const struct {
    int32_t start, step, count;
  } sweeps[] = {{kStartHz, kStepHz, kPoints}, {1300000, 700000, 84}};
  double worstMag = 0, worstDeg = 0;
  for (const auto& sw : sweeps) {
    const auto data = Sweep(dutText, sw.start, sw.step, sw.count);
    ASSERT_EQ(data.size(), std::size_t(sw.count));
    for (int k = 0; k < sw.count; ++k) {
      const int32_t f = sw.start + k * sw.step;
      const TRectComplex z = cal.Cvt(f, data[std::size_t(k)]);
      const std::complex<double> measured(z.Re, z.Im), truth = dut->Impedance(f);
      // Relative magnitude error: a corrected 25.2 ohm against a true 25 ohm gives 0.008, which is
      // inside the 1 percent bound.
      const double magErr = std::abs(std::abs(measured) / std::abs(truth) - 1);
      // The argument of measured/truth is the phase difference in radians within (-pi, pi],
      // converted here to degrees.
      const double degErr = std::abs(std::arg(measured / truth)) * 180 / std::numbers::pi;
      EXPECT_LT(magErr, 0.01) << dutText << " at " << f << " Hz: " << measured << " vs " << truth;
      EXPECT_LT(degErr, 1.0) << dutText << " at " << f << " Hz: " << measured << " vs " << truth;
      worstMag = std::max(worstMag, magErr);
      worstDeg = std::max(worstDeg, degErr);
    }
  }
  RecordProperty("worst_magnitude_error_percent", std::to_string(worstMag * 100));
  RecordProperty("worst_angle_error_degrees", std::to_string(worstDeg));
}

INSTANTIATE_TEST_SUITE_P(
    Vna, VnaEndToEnd,
    ::testing::Combine(::testing::Values(CalKind::OpenShortLoad, CalKind::ThreeResistors),
                       ::testing::Values("r:25", "r:200", "rlc:20,1u,100p")),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "rlc:20,1u,100p" under
      // open-short-load becomes "OSL_rlc_20_1u_100p".
      std::string name = std::get<0>(info.param) == CalKind::OpenShortLoad ? "OSL_" : "3Load_";
      for (char c : std::string(std::get<1>(info.param)))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Uses the fixture without a parameter; the sweep covers 1, 11, 21, 31, 41 and 51 MHz.
TEST_F(VnaEndToEnd, UncorrectedReadingsAreFarFromTheImpedance) {
  // Without the calibration the raw ratio says little: the error terms matter.
  const auto data = Sweep("r:50", kStartHz, 10 * kStepHz, 6);
  for (const TVNAData& d : data) {
    const std::complex<double> rho =
        std::complex<double>(d.V.Re, d.V.Im) / std::complex<double>(d.I.Re, d.I.Im);
    EXPECT_GT(std::abs(rho / 50.0 - 1.0), 0.5) << rho;
  }
}

// The detector calibration as the sweeper's wizard measures it (narrow tables, low band and
// slope), then a 20 dB pad swept from 500 kHz into the third-harmonic range.
TEST(KivEndToEnd, CalibratedNarrowSweepShowsTheAttenuatorFlat) {
  SimSession s("sim:kiv/v3");
  TKivDevice dev;
  // Identification fills CalPoints, which sets the length of the grid sweep below.
  IdentifyKiv(*s.link, dev, KivGetVersion(*s.link));
  TCalibrationData cal;
  KivSetDetector(*s.link, 0);
  KivSetDetFreq(*s.link, 0);
  KivSetFreq(*s.link, 1000000);
  // Points start at 1 MHz in 1 MHz steps, and reading k goes into slot k + 1, so slot 1 holds the
  // 1 MHz reading.
  KivSweepRF(*s.link, 1000000, dev.CalPoints, [&](int k, const std::string& l) {
    cal.MagNarrow[std::size_t(k) + 1] = KivParseReading(dev, l);
  });
  KivSetFreq(*s.link, 100000);
  // Nine readings from 100 kHz in 100 kHz steps cover 100 to 900 kHz and fill slots 1 to 9 of the
  // low-band table.
  const auto low = KivReadRF(*s.link, 100000, 9);
  for (std::size_t j = 0; j < 9; ++j)
    cal.MagNarrowLow[j + 1] = KivParseReading(dev, low[j]);
  auto standing = [&](const char* dut) {
    s.server->Control(std::string("dut ") + dut);
    KivSetFreq(*s.link, 1000000);
    return KivParseReading(dev, KivReadRF(*s.link, 0, 1)[0]);
  };
  const int slope0 = standing("through"), slope40 = standing("atten:40");
  // Slope is in dB per count: a 400-count drop across the 40 dB pad gives 0.1.
  cal.Slope = 40.0 / (slope0 - slope40);
  EXPECT_GE(cal.Slope, 0.05);
  EXPECT_LE(cal.Slope, 0.2);

  s.server->Control("dut atten:20");
  // The 308 points reach 0.5 + 307 × 1.3 = 399.6 MHz, well past the 200 MHz fundamental.
  const int32_t start = 500000, step = 1300000;
  KivSetFreq(*s.link, start);
  double worst = 0, sum = 0, rawMin = 1e9, rawMax = -1e9;
  int points = 0;
  KivSweepRF(*s.link, step, 308, [&](int i, const std::string& l) {
    const int32_t f = start + i * step, raw = KivParseReading(dev, l);
    // A perfect conversion reads -20 dB here, so adding 20 leaves only the error.
    const double err = std::abs(cal.Cvt(mdNarrow, f, raw, dev) + 20);
    worst = std::max(worst, err);
    sum += err;
    // These are the raw readings scaled to dB but not corrected; their spread shows that the flat
    // result comes from the calibration tables.
    rawMin = std::min(rawMin, raw * cal.Slope);
    rawMax = std::max(rawMax, raw * cal.Slope);
    ++points;
  });
  EXPECT_EQ(points, 308);
  // One count is 0.1 dB and every table entry is a single noisy reading.
  EXPECT_LT(worst, 0.5) << "dB off the pad's 20 dB";
  EXPECT_LT(sum / points, 0.15) << "dB off on average";
  EXPECT_GT(rawMax - rawMin, 2.0) << "uncalibrated readings would not be flat";
}

} // namespace
} // namespace rf::simtest
