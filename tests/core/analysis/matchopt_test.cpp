// The matching optimiser: grid search, random search, refinement, stop flag and callbacks.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "analysis/matchopt.h"

namespace rf {
namespace {

constexpr double kTwoPi = 6.283185307179586477;

TLCItem SerL(double h) {
  return {ctSeries, xtInductor, h};
}
TLCItem SerC(double f) {
  return {ctSeries, xtCapacitor, f};
}
TLCItem ParC(double f) {
  return {ctParallel, xtCapacitor, f};
}

void ExpectSameTopologyWithinLimits(const TMatchNetwork& before, const TMatchNetwork& after) {
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].conn, before[i].conn) << i;
    EXPECT_EQ(after[i].xtype, before[i].xtype) << i;
    const bool cap = after[i].xtype == xtCapacitor;
    EXPECT_GE(after[i].value, cap ? kMinCapacitance : kMinInductance) << i;
    EXPECT_LE(after[i].value, cap ? kMaxCapacitance : kMaxInductance) << i;
  }
}

// A short antenna: 50 ohm with -62.83 ohm at 1 MHz, cancelled by 10 uH.
const std::vector<TMatchPoint> kShortAntenna{{1000000, {50, -62.83}}};

TEST(SteppedMatch, OneSeriesInductorSucceedsNearTenMicrohenry) {
  TMatchNetwork net{SerL(1e-6)};
  const TMatchNetwork before = net;
  EXPECT_EQ(OptimizeMatch(net, kShortAntenna, nullptr, 50), TMatchEnd::Success);
  ExpectSameTopologyWithinLimits(before, net);
  EXPECT_LE(MatchCost(net, kShortAntenna, 50).maxSwr, kMatchSuccessSWR);
  // SWR 1.1 on 50 ohm allows |X| up to about 4.8 ohm: 10 uH within 8 %.
  EXPECT_NEAR(net[0].value, 1e-5, 0.08e-5);
}

// The cost of every leaf of the grid the search walks: element values lowest * 1.3^k.
double BestGridCost(TMatchNetwork net, const std::vector<TMatchPoint>& pts, size_t d = 0) {
  if (d == net.size())
    return MatchCost(net, pts, 50).cost;
  const bool cap = net[d].xtype == xtCapacitor;
  double best = 1e300;
  for (double v = cap ? kMinCapacitance : kMinInductance;
       v <= (cap ? kMaxCapacitance : kMaxInductance); v *= kGridFactor) {
    net[d].value = v;
    best = std::min(best, BestGridCost(net, pts, d + 1));
  }
  return best;
}

// The load is 100 ohm in series with the negative of 3.3 uH and 150 pF: a series 3.3 uH and
// 150 pF would cancel its reactance at every frequency, leaving SWR 2 at both points.
TMatchPoint NegativeLcLoad(int32_t f) {
  const double w = kTwoPi * f;
  return {f, {100, -w * 3.3e-6 + 1 / (w * 150e-12)}};
}

TEST(SteppedMatch, EndsAtLeastAsGoodAsTheBestGridPoint) {
  const std::vector<TMatchPoint> pts{NegativeLcLoad(7000000), NegativeLcLoad(14000000)};
  TMatchNetwork net{SerL(1e-6), SerC(1e-10)};
  EXPECT_EQ(SteppedMatch(net, pts, nullptr, 50), TMatchEnd::GridDone);
  const double cost = MatchCost(net, pts, 50).cost;
  EXPECT_LE(cost, BestGridCost(net, pts) * (1 + 1e-9));
  EXPECT_GE(cost, 8.0); // SWR 2 is the floor at both points
  EXPECT_LT(cost, 8.5);
}

// Points far apart with a load no two-element network can match everywhere.
const std::vector<TMatchPoint> kHopeless{
    {1800000, {5, -300}}, {14000000, {400, 200}}, {29000000, {12, 40}}};

TEST(SteppedMatch, ReportsStrictlyBetterSolutionsAndEndsWithTheLast) {
  TMatchNetwork net{ParC(1e-10), SerL(1e-6), ParC(1e-10), SerL(1e-6)};
  const TMatchNetwork before = net;
  std::vector<TMatchNetwork> seen;
  EXPECT_EQ(SteppedMatch(
                net, kHopeless, [&](const TMatchNetwork& n) { seen.push_back(n); }, 50),
            TMatchEnd::GridDone);
  ASSERT_GE(seen.size(), 2u);
  for (size_t i = 1; i < seen.size(); ++i)
    EXPECT_LT(MatchCost(seen[i], kHopeless, 50).cost, MatchCost(seen[i - 1], kHopeless, 50).cost);
  EXPECT_EQ(net, seen.back());
  EXPECT_GT(MatchCost(net, kHopeless, 50).maxSwr, kMatchSuccessSWR);
  ExpectSameTopologyWithinLimits(before, net);
}

TEST(SteppedMatch, StopBeforeTheFirstLeafLeavesNetworkUnchanged) {
  TMatchNetwork net{ParC(1e-10), SerL(1e-6), ParC(2e-10), SerL(3e-6)};
  const TMatchNetwork before = net;
  std::atomic<bool> stop{true};
  int solutions = 0;
  EXPECT_EQ(OptimizeMatch(
                net, kHopeless, [&](const TMatchNetwork&) { ++solutions; }, 50, &stop),
            TMatchEnd::Stopped);
  EXPECT_EQ(net, before);
  EXPECT_EQ(solutions, 0);
}

TEST(SteppedMatch, StopDuringTheSearchKeepsTheLastSolution) {
  TMatchNetwork net{ParC(1e-10), SerL(1e-6), ParC(2e-10), SerL(3e-6)};
  std::atomic<bool> stop{false};
  TMatchNetwork reported;
  int solutions = 0;
  const auto onSolution = [&](const TMatchNetwork& n) {
    reported = n;
    ++solutions;
    stop = true;
  };
  EXPECT_EQ(SteppedMatch(net, kHopeless, onSolution, 50, &stop), TMatchEnd::Stopped);
  EXPECT_EQ(solutions, 1);
  EXPECT_EQ(net, reported);
}

TEST(Optimizer, EmptyNetworkOrNoPointsIsLeftAlone) {
  TMatchNetwork empty;
  EXPECT_EQ(OptimizeMatch(empty, kShortAntenna, nullptr, 50), TMatchEnd::NothingToDo);
  TMatchNetwork net{SerL(1e-6)};
  EXPECT_EQ(OptimizeMatch(net, {}, nullptr, 50), TMatchEnd::NothingToDo);
  EXPECT_EQ(net, (TMatchNetwork{SerL(1e-6)}));
}

TEST(RefineMatch, ClimbsToTheOptimumOrStopsAtTheLimit) {
  // Optimum 10 uH: reached within one refinement step from 2 uH.
  TMatchNetwork net{SerL(2e-6)};
  RefineMatch(net, kShortAntenna, 50);
  EXPECT_LT(std::abs(std::log(net[0].value / 1e-5)), std::log(kRefineFactor));
  // Optimum 1 mH, beyond the highest inductance: refinement ends at the last step inside.
  const std::vector<TMatchPoint> far{{1000000, {50, -kTwoPi * 1000}}};
  RefineMatch(net, far, 50);
  EXPECT_LE(net[0].value, kMaxInductance);
  EXPECT_GT(net[0].value * kRefineFactor, kMaxInductance);
}

// ---- Random search -----------------------------------------------------------------------------

struct RandomRun {
  TMatchEnd end;
  TMatchNetwork network;
  std::vector<TMatchNetwork> solutions;
  int64_t clockCalls;
};

// Each clock reading advances tickMs.
RandomRun RunRandom(uint64_t seed, const TMatchNetwork& start, const std::vector<TMatchPoint>& pts,
                    int64_t tickMs) {
  RandomRun run{TMatchEnd::NothingToDo, start, {}, 0};
  std::mt19937_64 gen(seed);
  const TMatchRandom random = [&gen] { return static_cast<double>(gen() >> 11) * 0x1.0p-53; };
  const TMatchClock clock = [&run, tickMs] { return tickMs * run.clockCalls++; };
  run.end = RandomMatch(
      run.network, pts, [&run](const TMatchNetwork& n) { run.solutions.push_back(n); }, 50, random,
      clock);
  return run;
}

const TMatchNetwork kTwoStagePi{ParC(1e-10), SerL(1e-6), ParC(1e-10), SerL(1e-6), ParC(1e-10)};

TEST(RandomMatch, SameSeedGivesSameSearchAndTimeLimitEndsIt) {
  // 100 s per clock reading: the ten-minute limit ends the search after five trials.
  const RandomRun a = RunRandom(7, kTwoStagePi, kHopeless, 100000);
  const RandomRun b = RunRandom(7, kTwoStagePi, kHopeless, 100000);
  EXPECT_EQ(a.end, TMatchEnd::TimeLimit);
  EXPECT_EQ(a.clockCalls, 7); // start, five trials, the check that ends it
  ASSERT_FALSE(a.solutions.empty());
  EXPECT_EQ(a.solutions, b.solutions);
  EXPECT_EQ(a.network, b.network);
  EXPECT_EQ(a.network, a.solutions.back());
  ExpectSameTopologyWithinLimits(kTwoStagePi, a.network);
}

// A 40 m dipole: 35 ohm, resonant at 7.1 MHz with Q 8, marked 50 kHz either side.
const std::vector<TMatchPoint> kDipole{
    {7050000, {35, -3.96}}, {7100000, {35, 0}}, {7150000, {35, 3.93}}};

TEST(RandomMatch, TwoStagePiReachesTheGoalOnAnAntenna) {
  // 100 ms per clock reading bounds the search to 6000 trials should it never succeed.
  const RandomRun run = RunRandom(1, kTwoStagePi, kDipole, 100);
  ASSERT_EQ(run.end, TMatchEnd::Success);
  EXPECT_LE(MatchCost(run.network, kDipole, 50).maxSwr, kMatchSuccessSWR);
  ExpectSameTopologyWithinLimits(kTwoStagePi, run.network);
  // Successful networks are not reported as solutions; the ones before were worse.
  for (const TMatchNetwork& n : run.solutions)
    EXPECT_GT(MatchCost(n, kDipole, 50).maxSwr, kMatchSuccessSWR);
}

TEST(RandomMatch, StopFlagEndsItAndKeepsTheBestSoFar) {
  TMatchNetwork net = kTwoStagePi;
  std::atomic<bool> stop{false};
  std::mt19937_64 gen(3);
  int solutions = 0;
  TMatchNetwork last;
  const TMatchEnd end = RandomMatch(
      net, kHopeless,
      [&](const TMatchNetwork& n) {
        last = n;
        if (++solutions == 2)
          stop = true;
      },
      50, [&gen] { return static_cast<double>(gen() >> 11) * 0x1.0p-53; }, [] { return 0; }, &stop);
  EXPECT_EQ(end, TMatchEnd::Stopped);
  EXPECT_EQ(solutions, 2);
  EXPECT_EQ(net, last);
}

} // namespace
} // namespace rf
