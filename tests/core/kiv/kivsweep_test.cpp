// The Kiv sweep sequences against the scripted link: the commands on the wire per edition and
// mode, the levels handed to the sinks, the |Z| pass, outputs off, and the ways a sweep ends
// (cancel between commands, abort mid-sweep, a failing |Z| pass). Plus the capability record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "kiv/kivcaps.h"
#include "kiv/kivsweep.h"
#include "serial/fakelink.h"

using namespace rf;

namespace {

using Lines = std::vector<std::string>;

// Answers a sweep of `count` with readings 100, 101, ...; the |Z| pass (after "z1") with 50s.
FakeLink SweepingLink() {
  FakeLink link;
  // The flag sits behind a shared_ptr so every copy of the lambda, including the one made when the
  // FakeLink is returned by value, sees the same |Z| state.
  auto zOn = std::make_shared<bool>(false);
  link.onCommand = [zOn](std::string_view c) {
    Lines r;
    if (c == "z1")
      *zOn = true;
    if (c == "z0")
      *zOn = false;
    // Only "r " and "l " commands get readings; the count is the last space-separated field, so "r
    // 290000 3" gives 100, 101 and 102.
    if (c.substr(0, 2) == "r " || c.substr(0, 2) == "l ") {
      const int count = std::stoi(std::string(c.substr(c.rfind(' ') + 1)));
      for (int i = 0; i < count; ++i)
        r.push_back(std::to_string(*zOn ? 50 : 100 + i));
    }
    return r;
  };
  return link;
}

// Only the model code and HasVNA are set; every other field keeps its default, which KivCapsOf
// then reads.
TKivDevice Model(int m, bool vna = false) {
  TKivDevice d;
  d.KivModel = static_cast<uint8_t>(m);
  d.HasVNA = vna;
  return d;
}

// Slope 0.5 dB per count over an all-zero reference: level = reading / 2.
TCalibrationData HalfDbPerCount() {
  TCalibrationData cal;
  cal.Slope = 0.5;
  // VMeter and VMeterRefdbm are used only by the absolute wide sweep, where a reading equal to
  // VMeter maps to VMeterRefdbm.
  cal.VMeter = 100;
  cal.VMeterRefdbm = -10;
  return cal;
}

struct Recorded {
  // Each entry is a (frequency, value) pair; the sinks ignore the point index.
  std::vector<std::pair<int32_t, double>> level, z;
  TKivPointSink LevelSink() {
    return [this](int, int32_t f, double v) { level.push_back({f, v}); };
  }
  TKivPointSink ZSink() {
    return [this](int, int32_t f, double v) { z.push_back({f, v}); };
  }
};

struct WireCase {
  const char* name;
  int model;
  TKivLevelSweep sweep;
  Lines wire;
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

TKivLevelSweep Sweep(TKivMode mode, int32_t detFreq = 0) {
  TKivLevelSweep s;
  s.Mode = mode;
  s.DetFreqHz = detFreq;
  return s;
}
// Applies a setter to a copy; the capture-less lambdas in the case table convert to this function
// pointer.
TKivLevelSweep With(TKivLevelSweep s, void (*set)(TKivLevelSweep&)) {
  set(s);
  return s;
}

class LevelSweepWire : public ::testing::TestWithParam<WireCase> {};

} // namespace

// With 100 points, 29 MHz gives step 290000 and 101 points. A 50 Hz span gives step 1 and 51
// points for a single sweep but step 0 and 101 points for a repeat. 2.5 Hz rounds down to 2 and
// 3.5 Hz up to 4, half to even.
TEST(KivSweepPlan, StepAndCountFromTheRange) {
  struct Case {
    int32_t start, stop, points;
    TKivSweepPlan single, repeat;
  };
  for (const Case& c : {
           Case{1000000, 30000000, 100, {1000000, 290000, 101}, {1000000, 290000, 101}},
           Case{1000000, 1000050, 100, {1000000, 1, 51}, {1000000, 0, 101}},
           Case{1000000, 1000250, 100, {1000000, 2, 101}, {1000000, 2, 101}}, // 2.5 -> 2
           Case{1000000, 1000350, 100, {1000000, 4, 101}, {1000000, 4, 101}}, // 3.5 -> 4
       }) {
    const TKivSweepPlan s = KivSweepPlan(c.start, c.stop, c.points);
    const TKivSweepPlan r = KivRepeatPlan(c.start, c.stop, c.points);
    EXPECT_EQ(std::tie(s.StartHz, s.StepHz, s.Count),
              std::tie(c.single.StartHz, c.single.StepHz, c.single.Count))
        << c.stop;
    EXPECT_EQ(std::tie(r.StartHz, r.StepHz, r.Count),
              std::tie(c.repeat.StartHz, c.repeat.StepHz, c.repeat.Count))
        << c.stop;
  }
}

TEST_P(LevelSweepWire, SendsTheEditionsCommands) {
  const WireCase& c = GetParam();
  FakeLink link = SweepingLink();
  TCancel cancel;
  const TKivDevice dev = Model(c.model);
  Recorded rec;
  // The plan is start 1000000, step 290000, count 3, which every expected wire list repeats as "f
  // 1000000" and "r 290000 3".
  KivLevelSweep(link, cancel, dev, KivCapsOf(dev), HalfDbPerCount(), c.sweep,
                {1000000, 290000, 3}, rec.LevelSink(), rec.ZSink());
  EXPECT_EQ(link.sent, c.wire);
  EXPECT_EQ(rec.level.size(), 3u);
  // Only model 2 with ZPass set hands points to the Z sink; ZPassNeedsTheBridge shows model 0
  // ignoring ZPass.
  EXPECT_EQ(rec.z.size(), c.sweep.ZPass && c.model == 2 ? 3u : 0u);
}

// Wide mode sends "n 0" even when given 7000000; only the narrow model 0 case sends the detector
// frequency. Model 2 also sends the attenuator and "z0" before the start frequency. The AF sweep
// sets its output to 0 before the start frequency and sweeps with "l".
INSTANTIATE_TEST_SUITE_P(
    Kiv, LevelSweepWire,
    ::testing::Values(
        WireCase{"NarrowRF", 0, Sweep(mdNarrow, 7000000),
                 {"m0", "n 7000000", "f 1000000", "r 290000 3"}},
        WireCase{"WideFollowsOutput", 3, Sweep(mdWide, 7000000),
                 {"m2", "n 0", "f 1000000", "r 290000 3"}},
        WireCase{"AFFromZero", 3, With(Sweep(mdWide), [](auto& s) { s.AF = true; }),
                 {"m2", "n 0", "s 0", "s 1000000", "l 290000 3"}},
        WireCase{"AttenuatorAndZOff", 2,
                 With(Sweep(mdNarrowHiZ), [](auto& s) { s.Attenuator = true; }),
                 {"m1", "n 0", "a1", "z0", "f 1000000", "r 290000 3"}},
        WireCase{"ZPass", 2, With(Sweep(mdNarrow), [](auto& s) { s.ZPass = true; }),
                 {"m0", "n 0", "a0", "z0", "f 1000000", "r 290000 3", "f 1000000", "z1",
                  "r 290000 3", "z0"}},
        WireCase{"ZPassNeedsTheBridge", 0,
                 With(Sweep(mdNarrow), [](auto& s) { s.ZPass = true; }),
                 {"m0", "n 0", "f 1000000", "r 290000 3"}},
        WireCase{"SwitchOffRF", 2,
                 With(Sweep(mdNarrow), [](auto& s) {
                   s.SwitchOff = true;
                   // An offset VFO mode makes switching off also send "v 0" after "f 0".
                   s.VFOMode = vmOffsetInc;
                 }),
                 {"m0", "n 0", "a0", "z0", "f 1000000", "r 290000 3", "f 0", "v 0"}},
        WireCase{"SwitchOffWideOfAFEdition", 3,
                 With(Sweep(mdWide), [](auto& s) { s.SwitchOff = true; }),
                 {"m2", "n 0", "f 1000000", "r 290000 3", "s 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KivLevelSweep, LevelsFromTheCalibrationAndZFromBothPasses) {
  FakeLink link = SweepingLink();
  TCancel cancel;
  const TKivDevice dev = Model(2);
  TCalibrationData cal = HalfDbPerCount();
  // Only the Z values depend on RZ; the level assertions come from the slope alone.
  cal.RZ = 0;
  Recorded rec;
  TKivLevelSweep s = Sweep(mdNarrow);
  s.ZPass = true;
  // Start 1000000 with step 1000000 over two points gives frequencies 1000000 and 2000000;
  // readings 100 and 101 at 0.5 dB per count give 50 and 50.5.
  KivLevelSweep(link, cancel, dev, KivCapsOf(dev), cal, s, {1000000, 1000000, 2},
                rec.LevelSink(), rec.ZSink());
  ASSERT_EQ(rec.level.size(), 2u);
  EXPECT_EQ(rec.level[0], (std::pair<int32_t, double>{1000000, 50.0}));
  EXPECT_EQ(rec.level[1], (std::pair<int32_t, double>{2000000, 50.5}));
  ASSERT_EQ(rec.z.size(), 2u);
  // Level 50 dB over the bridge's 25 dB: d = 10^(25/20), |Z| = 300 / (d - 1).
  EXPECT_NEAR(rec.z[0].second, 300 / (std::pow(10.0, 25.0 / 20) - 1), 1e-9);
}

TEST(KivLevelSweep, AbsoluteWideReadsTheVMeterReferenceOnlyForRF) {
  const TKivDevice dev = Model(3);
  for (const bool af : {false, true}) {
    FakeLink link = SweepingLink();
    TCancel cancel;
    Recorded rec;
    TKivLevelSweep s = Sweep(mdWide);
    s.AF = af;
    s.AbsoluteWide = true;
    KivLevelSweep(link, cancel, dev, KivCapsOf(dev), HalfDbPerCount(), s, {100000, 10, 1},
                  rec.LevelSink());
    ASSERT_EQ(rec.level.size(), 1u);
    // Reading 100: (100 - 100) x 0.5 - 10 dBm absolute, or 100 x 0.5 dB relative.
    EXPECT_EQ(rec.level[0].second, af ? 50.0 : -10.0) << af;
  }
}

TEST(KivLevelSweep, FailedZPassStillSwitchesTheBridgeOff) {
  FakeLink link = SweepingLink();
  // The original script is kept so that every command except the failing one is answered as
  // before.
  auto inner = link.onCommand;
  // The |Z| pass fails as its sweep command goes out.
  auto zOn = std::make_shared<bool>(false);
  link.onCommand = [inner, zOn](std::string_view c) {
    *zOn = *zOn || c == "z1";
    if (*zOn && c.substr(0, 2) == "r ")
      throw PortError("Port failed");
    return inner(c);
  };
  TCancel cancel;
  const TKivDevice dev = Model(2);
  TKivLevelSweep s = Sweep(mdNarrow);
  s.ZPass = true;
  s.SwitchOff = true;
  Recorded rec;
  EXPECT_THROW(KivLevelSweep(link, cancel, dev, KivCapsOf(dev), HalfDbPerCount(), s,
                             {1000000, 1000, 2}, rec.LevelSink(), rec.ZSink()),
               PortError);
  // Even though the |Z| sweep threw, the bridge is switched off with "z0" as the last command.
  EXPECT_EQ(link.sent.back(), "z0");
  EXPECT_EQ(rec.level.size(), 2u) << "the first pass keeps its points";
}

TEST(KivLevelSweep, CancelBetweenTwoCommandsSendsNoSweep) {
  FakeLink link = SweepingLink();
  TCancel cancel;
  auto inner = link.onCommand;
  // The user's Stop arrives while the start frequency goes out.
  link.onCommand = [&, inner](std::string_view c) {
    if (c.substr(0, 2) == "f ")
      cancel.Request();
    return inner(c);
  };
  const TKivDevice dev = Model(0);
  TKivLevelSweep s = Sweep(mdNarrow);
  s.SwitchOff = true;
  EXPECT_THROW(KivLevelSweep(link, cancel, dev, KivCapsOf(dev), HalfDbPerCount(), s,
                             {1000000, 1000, 5}, {}),
               AbortError);
  // No "r" command goes out after the stop; "f 0" is the narrow switch-off that SwitchOff asks
  // for, and the link is drained.
  EXPECT_EQ(link.sent, (Lines{"m0", "n 0", "f 1000000", "f 0"}));
  EXPECT_NE(std::find(link.events.begin(), link.events.end(), "drain"), link.events.end());
}

TEST(KivLevelSweep, AbortMidSweepDrainsThenSwitchesOffAndKeepsThePoints) {
  for (const bool switchOff : {true, false}) {
    FakeLink real = SweepingLink();
    TCancel cancel;
    // The sweep runs through TCancellableLink while the events are read from the underlying
    // FakeLink.
    TCancellableLink link(real, cancel);
    const TKivDevice dev = Model(3);
    TKivLevelSweep s = Sweep(mdWide);
    s.AF = true;
    s.SwitchOff = switchOff;
    s.VFOMode = vmOffsetDec;
    // The callback asks to stop at index 3, so four points arrive and the sweep then ends with
    // AbortError.
    int points = 0;
    EXPECT_THROW(KivLevelSweep(link, cancel, dev, KivCapsOf(dev), HalfDbPerCount(), s,
                               {1000, 10, 10},
                               [&](int i, int32_t, double) {
                                 ++points;
                                 if (i == 3)
                                   cancel.Request();
                               }),
                 AbortError);
    EXPECT_EQ(points, 4);
    const auto drain = std::find(real.events.begin(), real.events.end(), "drain");
    ASSERT_NE(drain, real.events.end());
    // After the drain only the switching off, for a sweep that switches off at its end.
    const Lines after = switchOff ? Lines{"send:s 0", "send:v 0"} : Lines{};
    EXPECT_EQ(Lines(drain + 1, real.events.end()), after) << switchOff;
  }
}

// A VFO prepared with the output off sends "v 0" whatever its mode. Switching off uses "s 0" for
// the wide mode of the AF edition and "f 0" otherwise, adding "v 0" for an offset VFO. Selecting
// the detector for mdVNA sends nothing.
TEST(KivOutputs, PrepareAndSwitchOff) {
  const TKivCaps af = KivCapsOf(Model(3)), plain = KivCapsOf(Model(2));
  struct Case {
    std::function<void(ILineLink&)> run;
    Lines wire;
  };
  for (const Case& c : {
           Case{[](ILineLink& l) { KivPrepareOutputs(l, true, vmOffsetDec, 10700000); },
                {"v 2 -10700000"}},
           Case{[](ILineLink& l) { KivPrepareOutputs(l, false, vmFixed, 10700000); }, {"v 0"}},
           Case{[&](ILineLink& l) { KivOutputsOff(l, af, mdWide, vmFixed); }, {"s 0"}},
           Case{[&](ILineLink& l) { KivOutputsOff(l, af, mdNarrow, vmFixed); }, {"f 0"}},
           Case{[&](ILineLink& l) { KivOutputsOff(l, plain, mdWide, vmOffsetInc); },
                {"f 0", "v 0"}},
           Case{[](ILineLink& l) { KivSelectDetector(l, mdVNA, 5); }, {}},
       }) {
    FakeLink link;
    c.run(link);
    EXPECT_EQ(link.sent, c.wire);
  }
}

// Model 3 with and without a VNA head differs only in the VNAHead flag, and model 4 has only the
// linear detector and the narrow calibration page.
TEST(KivCaps, RecordPerEdition) {
  struct Case {
    int model;
    bool vna;
    // attenuator, |Z| bridge, AF generator, wide log table, wide detector, VNA head, V meter,
    // VFO output, linear detector
    std::array<bool, 9> caps;
    // calibration pages: narrow, narrow HiZ, HiZ with narrow, wide, V meter, |Z|, slope
    std::array<bool, 7> pages;
  };
  for (const Case& c : {
           Case{0, false, {0, 0, 0, 0, 1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 0, 1}},
           Case{1, false, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 1}},
           Case{2, false, {1, 1, 0, 0, 1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1, 1}},
           Case{3, false, {0, 0, 1, 1, 1, 0, 1, 1, 0}, {1, 0, 1, 1, 1, 0, 1}},
           Case{3, true, {0, 0, 1, 1, 1, 1, 1, 1, 0}, {1, 0, 1, 1, 1, 0, 1}},
           Case{4, false, {0, 0, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 0}},
       }) {
    const TKivCaps k = KivCapsOf(Model(c.model, c.vna));
    const std::array<bool, 9> caps{k.Attenuator, k.ZBridge,   k.AFGenerator,
                                   k.WideLogTable, k.WideDetector, k.VNAHead,
                                   k.VMeter,     k.VFOOutput, k.LinearDetector};
    const TKivCalPages& p = k.CalPages;
    const std::array<bool, 7> pages{p.Narrow, p.NarrowHiZ, p.HiZWithNarrow, p.Wide,
                                    p.VMeter, p.ZCorrection, p.Slope};
    EXPECT_EQ(caps, c.caps) << "model " << c.model << (c.vna ? " VNA" : "");
    EXPECT_EQ(pages, c.pages) << "model " << c.model;
  }
}
