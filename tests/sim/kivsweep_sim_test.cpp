// The Kiv sweep sequences against the simulator over the pseudo-terminal: the commands the
// device receives, and an unplug in the middle of a sweep.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/errors.h"
#include "kiv/kivcaps.h"
#include "kiv/kivproto.h"
#include "kiv/kivsweep.h"
#include "simsession.h"

namespace rf::simtest {
namespace {

using namespace std::chrono;

// The xalt edition (model 2) is identified first, so the level sweep can include its Z pass.
TEST(KivSweepSim, ZSweepReachesTheDeviceAsSent) {
  SimSession s("sim:kiv/xalt");
  TKivDevice dev;
  IdentifyKiv(*s.link, dev, KivGetVersion(*s.link));
  ASSERT_EQ(dev.KivModel, 2);
  TCancel cancel;
  TKivLevelSweep sweep;
  sweep.ZPass = true;
  sweep.SwitchOff = true;
  int levels = 0, zs = 0;
  // The plan from 1 to 30 MHz in 100 steps gives 101 points, (30 - 1) MHz / 100 = 290 kHz apart;
  // both the level and the Z callbacks run once per point.
  KivLevelSweep(*s.link, cancel, dev, KivCapsOf(dev), {}, sweep,
                KivSweepPlan(1000000, 30000000, 100), [&](int, int32_t, double) { ++levels; },
                [&](int, int32_t, double) { ++zs; });
  EXPECT_EQ(levels, 101);
  EXPECT_EQ(zs, 101);
  // The reply to this query arrives only after the sweep's commands, so the log is complete when
  // it is read.
  KivGetVersion(*s.link); // everything before it has been handled
  std::vector<std::string> log = s.Log();
  // Drops the identification lines that come before the sweep's first "m0".
  log.erase(log.begin(), std::find(log.begin(), log.end(), "m0"));
  // Setup comes first, then the level pass with z0, then the Z pass between z1 and z0 from the
  // same start, then "f 0" for SwitchOff and the final "w".
  EXPECT_EQ(log, (std::vector<std::string>{"m0", "n 0", "a0", "z0", "f 1000000", "r 290000 101",
                                           "f 1000000", "z1", "r 290000 101", "z0", "f 0",
                                           "w"}));
}

TEST(KivSweepSim, UnplugMidSweepEndsAtOnceAndKeepsThePoints) {
  sim::SimOptions o;
  // The device unplugs after 40 lines, long before the 2000-point plan ends.
  o.unplugAfter = 40;
  SimSession s("sim:kiv/v3", o, kLineTimeoutMs);
  TKivDevice dev;
  dev.KivModel = 3;
  TCancel cancel;
  TCancellableLink link(*s.link, cancel);
  TKivLevelSweep sweep;
  sweep.SwitchOff = true;
  std::vector<int32_t> freqs;
  const auto t0 = steady_clock::now();
  EXPECT_THROW(KivLevelSweep(link, cancel, dev, KivCapsOf(dev), {}, sweep,
                             {1000000, 10000, 2000},
                             [&](int, int32_t f, double) { freqs.push_back(f); }),
               PortError);
  // The PortError must come from the unplug itself, sooner than one line time-out would allow.
  EXPECT_LT(steady_clock::now() - t0, milliseconds(kLineTimeoutMs)) << "waited for a line";
  ASSERT_EQ(freqs.size(), 40u);
  // The kept points are the first 40: 1 MHz + 39 × 10 kHz = 1.39 MHz.
  EXPECT_EQ(freqs.back(), 1000000 + 39 * 10000);
}

} // namespace
} // namespace rf::simtest
