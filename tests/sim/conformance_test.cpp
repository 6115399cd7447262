// Every command of the Kiv and VNA command sets against the simulators over a real
// pseudo-terminal: the wire text the device logs, its replies, and the state it takes up.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "kiv/kivproto.h"
#include "simsession.h"
#include "vna/vnaproto.h"

namespace rf::simtest {
namespace {

using Strings = std::vector<std::string>;

// Accepts one to four decimal digits with a value of at most 1023: "0" and "1023" pass, while
// "1024", "-1", "12.5" and an empty line fail.
bool IsCount(const std::string& line) {
  if (line.empty() || line.size() > 4 || line.find_first_not_of("0123456789") != std::string::npos)
    return false;
  return std::stoi(line) <= 1023;
}

// ---- Kiv: commands without a reply ----------------------------------------------------------

struct SetterCase {
  // Also serves as the test's name, through PrintTo and the name generator.
  const char* name;
  // The edition suffix that is appended to "sim:kiv/".
  const char* model;
  // Issues the client calls under test on the session's link.
  std::function<void(ILineLink&)> send;
  Strings wire;       // what the device received
  const char* status; // part of the device state afterwards
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const SetterCase& c, std::ostream* os) {
  *os << c.name;
}

class KivSetters : public ::testing::TestWithParam<SetterCase> {};

TEST_P(KivSetters, ReachTheDeviceAsSent) {
  const SetterCase& c = GetParam();
  SimSession s(std::string("sim:kiv/") + c.model);
  c.send(*s.link);
  // The version query goes last, so its reply shows that every earlier command was handled; that
  // is also why its "w" closes the expected log.
  const std::string ident = KivGetVersion(*s.link); // replies only after the command ran
  EXPECT_EQ(ident, s.server->Identification());
  Strings expected = c.wire;
  expected.push_back("w");
  EXPECT_EQ(s.Log(), expected);
  // Only a substring of the status is required, so other parts of the status text may vary.
  EXPECT_NE(s.server->Status().find(c.status), std::string::npos) << s.server->Status();
}

INSTANTIATE_TEST_SUITE_P(
    Kiv, KivSetters,
    ::testing::Values(
        SetterCase{
            "XTalOutput", "v3", [](ILineLink& l) { KivXTalOutput(l); }, {"c"}, "RF reference out"},
        SetterCase{"SetXTal",
                   "v3",
                   [](ILineLink& l) { KivSetXTal(l, 25000000); },
                   {"x 25000000"},
                   "assumed 25000000 Hz"},
        SetterCase{"Off",
                   "v3",
                   [](ILineLink& l) {
                     // The frequency is set first, so the log shows "f" before "o" and the status
                     // shows an output switched off rather than one never switched on.
                     KivSetFreq(l, 5000000);
                     KivOff(l);
                   },
                   {"f 5000000", "o"},
                   "RF off"},
        SetterCase{"SetDetector",
                   "v3",
                   [](ILineLink& l) { KivSetDetector(l, 1); },
                   {"m1"},
                   "detector narrow HiZ"},
        SetterCase{"SetDetFreq",
                   "v3",
                   [](ILineLink& l) { KivSetDetFreq(l, 10700000); },
                   {"n 10700000"},
                   "at 10700000 Hz"},
        SetterCase{"SetFreq",
                   "v3",
                   [](ILineLink& l) { KivSetFreq(l, 7050000); },
                   {"f 7050000"},
                   "RF 7050000 Hz"},
        SetterCase{"SetAFFreq",
                   "v3",
                   [](ILineLink& l) { KivSetAFFreq(l, 1000); },
                   {"s 1000"},
                   "AF 1000 Hz"},
        SetterCase{"SetWaveform",
                   "v3",
                   [](ILineLink& l) {
                     // The AF frequency and the waveform are checked together in one status
                     // phrase.
                     KivSetAFFreq(l, 440);
                     KivSetWaveform(l, wfSquare);
                   },
                   {"s 440", "t 2"},
                   "AF 440 Hz square"},
        SetterCase{"VfoOffsetBelow",
                   "v3",
                   [](ILineLink& l) { KivSetVFO(l, vmOffsetDec, 455000); },
                   {"v 2 -455000"},
                   "VFO 455000 Hz below the output"},
        SetterCase{"VfoOffsetAbove",
                   "morv",
                   [](ILineLink& l) { KivSetVFO(l, vmOffsetInc, 455000); },
                   {"v 2 455000"},
                   "VFO 455000 Hz above the output"},
        SetterCase{"VfoFixed",
                   "v2",
                   [](ILineLink& l) { KivSetVFO(l, vmFixed, 5000000); },
                   {"v 1 5000000"},
                   "VFO fixed 5000000 Hz"},
        SetterCase{"VfoOff",
                   "v3",
                   [](ILineLink& l) {
                     // In off mode only "v 0" is sent; the 123 passed with it never reaches the
                     // wire.
                     KivSetVFO(l, vmFixed, 5000000);
                     KivSetVFO(l, vmOff, 123);
                   },
                   {"v 1 5000000", "v 0"},
                   "VFO off"},
        SetterCase{"AttenuatorIn",
                   "xalt",
                   [](ILineLink& l) { KivSetAttenuator(l, true); },
                   {"a1"},
                   "attenuator in"},
        SetterCase{"AttenuatorOut",
                   "xalt",
                   [](ILineLink& l) {
                     // Switching in and then out shows that "a0" is really sent, rather than a
                     // default state being observed; the Z path case below does the same.
                     KivSetAttenuator(l, true);
                     KivSetAttenuator(l, false);
                   },
                   {"a1", "a0"},
                   "attenuator out"},
        SetterCase{"ZMeasureIn",
                   "xalt",
                   [](ILineLink& l) { KivSetZMeasure(l, true); },
                   {"z1"},
                   "|Z| path in"},
        SetterCase{"ZMeasureOut",
                   "xalt",
                   [](ILineLink& l) {
                     KivSetZMeasure(l, true);
                     KivSetZMeasure(l, false);
                   },
                   {"z1", "z0"},
                   "|Z| path out"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Kiv: sweeps and queries ----------------------------------------------------------------

TEST(KivSweeps, ArrayAndCallbackFormsReadOneReadingPerPoint) {
  SimSession s("sim:kiv/v3");
  KivSetDetector(*s.link, 0);
  KivSetFreq(*s.link, 1000000);
  // The first argument is the step and the second the count, as the logged "r 1000000 5" shows.
  const Strings rf = KivReadRF(*s.link, 1000000, 5);
  ASSERT_EQ(rf.size(), 5u);
  for (const auto& l : rf)
    EXPECT_TRUE(IsCount(l)) << l;

  std::vector<int> indexes;
  // The callback receives the point index in order, from 0 to 6.
  KivSweepRF(*s.link, 100000, 7, [&](int i, const std::string& l) {
    EXPECT_TRUE(IsCount(l)) << l;
    indexes.push_back(i);
  });
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));

  KivSetDetector(*s.link, 2);
  KivSetAFFreq(*s.link, 100);
  // The AF forms log as "l step count".
  const Strings af = KivReadAF(*s.link, 0, 1);
  ASSERT_EQ(af.size(), 1u);
  EXPECT_TRUE(IsCount(af[0]));
  int afLines = 0;
  KivSweepAF(*s.link, 50, 10, [&](int, const std::string& l) { afLines += IsCount(l); });
  EXPECT_EQ(afLines, 10);

  // A zero or negative count throws Error before anything is sent, since the log holds no line for
  // either call.
  EXPECT_THROW(KivReadRF(*s.link, 1000, 0), Error);
  EXPECT_THROW(KivSweepAF(*s.link, 1000, -1, [](int, const std::string&) {}), Error);
  // "a" asks for the maximum frequency, and the v3 simulator answers 200 MHz.
  EXPECT_EQ(KivGetMaxFreq(*s.link), 200000000);
  EXPECT_EQ(s.Log(), (Strings{"m0", "f 1000000", "r 1000000 5", "r 100000 7", "m2", "s 100",
                              "l 0 1", "l 50 10", "a"}));
}

TEST(KivSweeps, RepeatedStandingReadingsFollowTheDut) {
  SimSession s("sim:kiv/v3");
  KivSetFreq(*s.link, 10000000);
  // The mean of 20 standing readings (step 0) at 10 MHz.
  auto mean = [&] {
    double sum = 0;
    for (const auto& l : KivReadRF(*s.link, 0, 20))
      sum += std::stod(l);
    return sum / 20;
  };
  const double through = mean();
  s.server->Control("dut atten:30");
  const double pad = mean();
  // At 0.09765625 dB per count, the 30 dB pad is a drop of 30 / 0.09765625 = 307.2 counts; the
  // tolerance is 0.4 dB.
  EXPECT_NEAR((through - pad) * 0.09765625, 30, 0.4);
}

TEST(KivQueries, XaltReportsItsLimitWithTAndIgnoresA) {
  // A 500 ms line time-out keeps the unanswered query short.
  SimSession s("sim:kiv/xalt", {}, 500);
  EXPECT_EQ(KivGetMaxFreqAlt(*s.link), 160000000);
  // xalt answers "t" but not "a", so the second query times out; the log shows that both commands
  // still reached the device.
  EXPECT_THROW(KivGetMaxFreq(*s.link), TimeoutError);
  EXPECT_EQ(s.Log(), (Strings{"t", "a"}));
}

TEST(KivQueries, TwibSendsDecimalReadingsThatParseToCounts) {
  SimSession s("sim:kiv/twib");
  TKivDevice dev;
  IdentifyKiv(*s.link, dev, KivGetVersion(*s.link));
  ASSERT_EQ(dev.KivModel, 4);
  KivSetFreq(*s.link, 10000000);
  for (const auto& l : KivReadRF(*s.link, 0, 10)) {
    const int32_t raw = KivParseReading(dev, l);
    EXPECT_GT(raw, 1000) << l;
    // The parsed count and the text satisfy text = (raw / 1000)², so a raw count of 2000 pairs
    // with a reading of 4.
    EXPECT_NEAR(raw / 1000.0 * (raw / 1000.0), std::stod(l), 1e-9) << l;
  }
}

// ---- Identification of every Kiv model ------------------------------------------------------

struct IdentCase {
  const char* name;
  const char* port;
  const char* ident; // replaces the model's identification when not empty
  uint8_t model;
  int32_t maxFund, maxSweep, calPoints; // 0: unchanged from the previous device
  // When true, VNAMaxFreqHz must also equal maxFund.
  bool vna;
  // The full command log, starting with the version query.
  Strings log;
};

void PrintTo(const IdentCase& c, std::ostream* os) {
  *os << c.name;
}

class KivIdentification : public ::testing::TestWithParam<IdentCase> {};

TEST_P(KivIdentification, GivesModelLimitsAndVnaHead) {
  const IdentCase& c = GetParam();
  sim::SimOptions o;
  o.ident = c.ident;
  SimSession s(c.port, o, 500);
  // State left by a device identified before: only what this edition determines changes.
  TKivDevice dev;
  // Sentinel values, so that a field IdentifyKiv leaves alone still reads 111, 333 or 7.
  dev.KivModel = 9;
  dev.MaxFundFreq = 111;
  dev.MaxSweepFreq = 333;
  dev.CalPoints = 7;
  dev.HasVNA = true;
  dev.VNAMaxFreqHz = 5;
  const std::string version = KivGetVersion(*s.link);
  IdentifyKiv(*s.link, dev, version);
  EXPECT_EQ(dev.KivModel, c.model) << version;
  EXPECT_EQ(dev.MaxFundFreq, c.maxFund ? c.maxFund : 111);
  EXPECT_EQ(dev.MaxSweepFreq, c.maxSweep ? c.maxSweep : 333);
  EXPECT_EQ(dev.CalPoints, c.calPoints ? c.calPoints : 7);
  // HasVNA is compared in every case, including the false ones against the true sentinel, so
  // identification always writes it.
  EXPECT_EQ(dev.HasVNA, c.vna);
  if (c.vna) {
    EXPECT_EQ(dev.VNAMaxFreqHz, c.maxFund);
  }
  EXPECT_EQ(s.Log(), c.log);
}

// In each row that sets them, the sweep limit is three times the fundamental and CalPoints is the
// sweep limit in whole MHz: "2.05" gives 148999999 × 3 = 446999997 Hz and 446 points. The twib row
// changes only the sweep limit and the points.
INSTANTIATE_TEST_SUITE_P(
    Kiv, KivIdentification,
    ::testing::Values(
        IdentCase{"morv", "sim:kiv/morv", "", 0, 0, 0, 0, false, {"w"}},
        IdentCase{"quen", "sim:kiv/quen", "", 1, 150000000, 450000000, 450, false, {"w", "a"}},
        IdentCase{"xalt", "sim:kiv/xalt", "", 2, 160000000, 480000000, 480, false, {"w", "t"}},
        IdentCase{"v2", "kiv/v2", "", 3, 0, 0, 0, false, {"w"}},
        IdentCase{
            "v2_numeric", "sim:kiv/v2", "2.05", 3, 148999999, 446999997, 446, false, {"w", "a"}},
        IdentCase{"v3", "sim:kiv/v3", "", 3, 200000000, 600000000, 600, false, {"w", "a"}},
        IdentCase{"v3_vna", "sim:kiv/v3-vna", "", 3, 200000000, 600000000, 600, true, {"w", "a"}},
        IdentCase{"twib", "sim:kiv/twib", "", 4, 0, 200000000, 200, false, {"w"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Opens each simulator port in turn and asks Kiv ports with the Kiv version query and all others
// with the VNA one.
TEST(KivIdentification, IdentificationNamesTheSimulator) {
  for (const std::string& port : sim::SimulatorPortNames()) {
    SimSession s(port);
    const std::string id =
        port.starts_with("sim:kiv") ? KivGetVersion(*s.link) : VNAGetVersion(*s.link);
    EXPECT_NE(id.find("simulator"), std::string::npos) << port << ": " << id;
  }
}

// ---- VNA command set ------------------------------------------------------------------------

struct VnaCase {
  const char* name;
  const char* port;
  bool useQ;          // the sweep letter the identification selects
  const char* letter; // the one the device must answer
};

void PrintTo(const VnaCase& c, std::ostream* os) {
  *os << c.name;
}

class VnaCommands : public ::testing::TestWithParam<VnaCase> {};

// A reading with all four components zero is how an unanswered sweep shows up in the data.
bool NonZero(const TVNAData& d) {
  return d.V.Re != 0 || d.V.Im != 0 || d.I.Re != 0 || d.I.Im != 0;
}

TEST_P(VnaCommands, EveryCommandReachesTheDeviceAndSweepsAnswer) {
  const VnaCase& c = GetParam();
  SimSession s(c.port);
  TVNAState state;
  const std::string ident = VNAGetVersion(*s.link);
  state.UseQSweep = UseQSweepFor(ident);
  // The identification alone must select the letter this firmware answers.
  EXPECT_EQ(state.UseQSweep, c.useQ) << ident;

  VNACrystalOutput(*s.link);
  VNASetCrystal(*s.link, 25003600);
  VNAStop(*s.link);
  VNASetFreq(*s.link, 1000000);
  std::vector<TVNAData> data;
  std::vector<int> indexes;
  // Five points from 1 MHz in 250 kHz steps; the callback sees each index once, in order.
  VNASweep(
      *s.link, state, 250000, 5, [&](int i, const TVNAData&) { indexes.push_back(i); }, data);
  ASSERT_EQ(data.size(), 5u);
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, 3, 4}));
  for (const auto& d : data)
    EXPECT_TRUE(NonZero(d));
  EXPECT_TRUE(NonZero(VNAGetPoint(*s.link, 10000000)));
  VNAStop(*s.link);
  // Asking for the version again after the stop shows that the device still answers, and it
  // supplies the closing "w".
  EXPECT_EQ(VNAGetVersion(*s.link), ident);
  // "c" and "x" come from the crystal calls, each stop logs "o", and the sweep line carries the
  // letter the case expects.
  EXPECT_EQ(s.Log(), (Strings{"w", "c", "x 25003600", "o", "f 1000000",
                              std::string(c.letter) + " 250000 5", "g 10000000", "o", "w"}));
}

INSTANTIATE_TEST_SUITE_P(Vna, VnaCommands,
                         ::testing::Values(VnaCase{"plain", "sim:vna", true, "q"},
                                           VnaCase{"ohmfs", "sim:vna/ohmfs", false, "r"},
                                           VnaCase{"kiv_head", "sim:kiv/v3-vna", true, "q"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VnaCommands, PlainFirmwareDoesNotKnowTheRSweep) {
  // A 150 ms time-out keeps the unanswered sweep short.
  SimSession s("sim:vna", {}, 150);
  TVNAState state;
  state.UseQSweep = false; // the wrong letter for this firmware
  std::vector<TVNAData> data;
  VNASetFreq(*s.link, 1000000);
  VNASweep(*s.link, state, 1000, 2, {}, data);
  // Two entries come back even though the device does not answer "r", and both are all zero.
  ASSERT_EQ(data.size(), 2u);
  EXPECT_FALSE(NonZero(data[0]) || NonZero(data[1]));
}

TEST(VnaCommands, CrystalSettingScalesTheSynthesiser) {
  // Told a reference 1000 ppm low, the device runs 1000 ppm high: a series resonance at
  // 10 MHz shows up 10 kHz early on the requested scale.
  SimSession s("sim:vna");
  // 1/(2π√(100 µH × 2.533030 pF)) = 1/(2π × 1.5915e-8 s) ≈ 10 MHz.
  s.server->Control("dut rlc:1,100u,2.533030p"); // resonant at 10 MHz
  // Sweeps 81 points at 500 Hz spacing from 9.98 to 10.02 MHz and returns the frequency with the
  // smallest |V/I|, so the answer is only as fine as 500 Hz.
  auto minimumAt = [&] {
    TVNAState state{true};
    std::vector<TVNAData> data;
    VNASetFreq(*s.link, 9980000);
    VNASweep(*s.link, state, 500, 81, {}, data);
    std::size_t best = 0;
    double bestAbs = 1e300;
    for (std::size_t k = 0; k < data.size(); ++k) {
      // Near series resonance the current is largest and |V/I| smallest.
      const double v = CAbs(data[k].V) / CAbs(data[k].I);
      if (v < bestAbs)
        bestAbs = v, best = k;
    }
    return 9980000 + int(best) * 500;
  };
  const int before = minimumAt();
  // 25004 Hz is 1000 ppm of 25003600 Hz.
  VNASetCrystal(*s.link, 25003600 - 25004);
  const int after = minimumAt();
  // The 1000 Hz tolerance equals two sweep steps.
  EXPECT_NEAR(before - after, 10000, 1000);
}

} // namespace
} // namespace rf::simtest
