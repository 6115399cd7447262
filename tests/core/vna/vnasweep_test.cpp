// The impedance sweep sequence against the scripted link: the commands on the wire, the
// corrected points handed to the sink, and the ways it ends (abort, port failure, bad lines).
#include <gtest/gtest.h>

#include "base/errors.h"
#include "serial/fakelink.h"
#include "vna/vnasweep.h"

using namespace rf;

namespace {

// A calibration that turns a reading into Z = V / I: three resistors read as V = R, I = 1.
TVNACalibrationData IdealCalibration() {
  TVNACalibrationData cal;
  cal.SetGrid(1000, 3000, 1000);
  auto reads = [](double r) { return std::vector<TVNAData>(3, TVNAData{{r, 0}, {1, 0}}); };
  cal.SetCalib3Load(1, 50, 1000, reads(1), reads(50), reads(1000));
  return cal;
}

// Replies "V 0 1 0" to a sweep of `count`, V counting up from 10.
FakeLink SweepingLink() {
  FakeLink link;
  link.onCommand = [](std::string_view c) {
    std::vector<std::string> r;
    if (c.substr(0, 2) == "q " || c.substr(0, 2) == "r ") {
      const int count = std::stoi(std::string(c.substr(c.rfind(' ') + 1)));
      for (int i = 0; i < count; ++i)
        r.push_back(std::to_string(10 + i) + " 0 1 0");
    }
    return r;
  };
  return link;
}

} // namespace

TEST(VNAImpedanceSweep, SendsStartSweepAndStopAndCorrectsEachPoint) {
  for (const bool q : {false, true}) {
    FakeLink link = SweepingLink();
    TCancel cancel;
    TVNAState state;
    state.UseQSweep = q;
    std::vector<std::pair<int32_t, double>> got;
    VNAImpedanceSweep(link, cancel, state, IdealCalibration(), {1000000, 500000, 5},
                      [&](int, int32_t f, const TRectComplex& z) { got.push_back({f, z.Re}); });
    EXPECT_EQ(link.sent, (std::vector<std::string>{"f 1000000", q ? "q 500000 5" : "r 500000 5",
                                                   "o"}));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[4].first, 3000000);
    EXPECT_NEAR(got[0].second, 10, 1e-9);
    EXPECT_NEAR(got[4].second, 14, 1e-9);
  }
}

TEST(VNAImpedanceSweep, InvalidCountSendsNothing) {
  FakeLink link = SweepingLink();
  TCancel cancel;
  EXPECT_THROW(VNAImpedanceSweep(link, cancel, {}, IdealCalibration(), {1000000, 1000, 0}, {}),
               Error);
  EXPECT_TRUE(link.sent.empty());
}

TEST(VNAImpedanceSweep, CancelMidSweepDrainsThenStopsAndKeepsEarlierPoints) {
  FakeLink link = SweepingLink();
  TCancel cancel;
  int points = 0;
  EXPECT_THROW(VNAImpedanceSweep(link, cancel, {}, IdealCalibration(), {1000000, 1000, 10},
                                 [&](int i, int32_t, const TRectComplex&) {
                                   ++points;
                                   if (i == 3)
                                     cancel.Request();
                                 }),
               AbortError);
  EXPECT_EQ(points, 4);
  EXPECT_EQ(link.sent.back(), "o");
  const auto drain = std::find(link.events.begin(), link.events.end(), "drain");
  ASSERT_NE(drain, link.events.end());
  EXPECT_LT(drain - link.events.begin(),
            std::find(link.events.begin(), link.events.end(), "send:o") - link.events.begin());
}

TEST(VNAImpedanceSweep, CancelBeforeStartSendsNothing) {
  FakeLink link = SweepingLink();
  TCancel cancel;
  cancel.Request();
  EXPECT_THROW(VNAImpedanceSweep(link, cancel, {}, IdealCalibration(), {1000000, 1000, 10}, {}),
               AbortError);
  EXPECT_TRUE(link.sent.empty());
}

TEST(VNAImpedanceSweep, BadAndMissingLinesCostOnlyTheirPoints) {
  FakeLink link;
  link.onCommand = [](std::string_view c) -> std::vector<std::string> {
    if (c.substr(0, 2) == "r ")
      return {"1 0 1 0", "garbage", "3 0 1 0"};
    return {};
  };
  std::vector<double> re;
  TCancel cancel;
  VNAImpedanceSweep(link, cancel, {}, IdealCalibration(), {1000000, 1000, 4},
                    [&](int, int32_t, const TRectComplex& z) { re.push_back(z.Re); });
  // The unreadable line is a zero reading; the fourth line never came (a time-out).
  ASSERT_EQ(re.size(), 3u);
  EXPECT_NEAR(re[0], 1, 1e-9);
  EXPECT_NEAR(re[2], 3, 1e-9);
  EXPECT_EQ(link.timeouts, 1);
  EXPECT_EQ(link.sent.back(), "o");
}

namespace {
// The port dies after `linesBeforeFailure` reply lines.
struct DyingLink : FakeLink {
  int linesBeforeFailure = 2;
  std::string GetLine() override {
    if (linesBeforeFailure-- <= 0)
      throw PortError("Device unplugged");
    return FakeLink::GetLine();
  }
};
} // namespace

TEST(VNAImpedanceSweep, PortFailureEndsAtOnceAndKeepsThePointsBeforeIt) {
  DyingLink link;
  link.onCommand = SweepingLink().onCommand;
  TCancel cancel;
  int points = 0;
  EXPECT_THROW(VNAImpedanceSweep(link, cancel, {}, IdealCalibration(), {1000000, 1000, 100},
                                 [&](int, int32_t, const TRectComplex&) { ++points; }),
               PortError);
  EXPECT_EQ(points, 2);
  EXPECT_NE(link.sent.back(), "o"); // nothing more is sent to a dead port
}
