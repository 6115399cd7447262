// Speed of the analysis core: the matching optimiser's grid and random searches, the crystal
// distance table and group search, and the filter analysis of a long track.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "analysis/crystal.h"
#include "analysis/filteranalysis.h"
#include "analysis/matchopt.h"

namespace {

using namespace rf;

constexpr double kTwoPi = 6.283185307179586477;

TLCItem SerL(double h) {
  return {ctSeries, xtInductor, h};
}
TLCItem ParC(double f) {
  return {ctParallel, xtCapacitor, f};
}

// ---- Matching ----------------------------------------------------------------------------------

// Three points over the HF range that no pi/L network reaches SWR 1.1 at: the whole grid runs.
const std::vector<TMatchPoint> kHopeless{
    {1800000, {5, -300}}, {14000000, {400, 200}}, {29000000, {12, 40}}};

void BM_SteppedMatchFullGrid(benchmark::State& state) {
  for (auto _ : state) {
    TMatchNetwork net{ParC(1e-10), SerL(1e-6), ParC(1e-10), SerL(1e-6)};
    if (SteppedMatch(net, kHopeless, nullptr, 50) != TMatchEnd::GridDone)
      state.SkipWithError("search did not run the whole grid");
    benchmark::DoNotOptimize(net);
  }
  state.counters["leaves"] = 25 * 20 * 25 * 20;
}
BENCHMARK(BM_SteppedMatchFullGrid)->Unit(benchmark::kMillisecond);

// A 40 m half-wave dipole as a series resonator: 35 ohm at 7.1 MHz, Q 12, marked at the band
// edges and in the middle (7.0 MHz: 35 - j23.8, 7.2 MHz: 35 + j23.5).
std::vector<TMatchPoint> DipolePoints() {
  std::vector<TMatchPoint> pts;
  for (int32_t f : {7000000, 7100000, 7200000})
    pts.push_back({f, {35, 12 * 35 * (f / 7.1e6 - 7.1e6 / f)}});
  return pts;
}

// Median over 20 seeds of the time RandomMatch needs to bring a "2 stage Pi" to SWR 1.1.
void BM_RandomMatchTwoStagePiMedian(benchmark::State& state) {
  const std::vector<TMatchPoint> pts = DipolePoints();
  using Clock = std::chrono::steady_clock;
  int failures = 0;
  for (auto _ : state) {
    std::vector<double> seconds;
    for (uint64_t seed = 1; seed <= 20; ++seed) {
      TMatchNetwork net{ParC(1e-10), SerL(1e-6), ParC(1e-10), SerL(1e-6), ParC(1e-10)};
      std::mt19937_64 gen(seed);
      const Clock::time_point t0 = Clock::now();
      const TMatchEnd end = RandomMatch(
          net, pts, nullptr, 50, [&gen] { return static_cast<double>(gen() >> 11) * 0x1.0p-53; },
          [t0] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
          });
      seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      if (end != TMatchEnd::Success)
        ++failures;
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = (seconds[9] + seconds[10]) / 2;
    state.SetIterationTime(median);
    state.counters["slowest_s"] = seconds.back();
  }
  state.counters["failures"] = failures;
}
BENCHMARK(BM_RandomMatchTwoStagePiMedian)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// ---- Crystals ----------------------------------------------------------------------------------

// 1000 crystals of one batch (10 MHz, spread in frequency, motional values and loss) swept over
// 401 points through a 50 ohm series fixture, levels stored to 0.01 dB.
TCrystalSet CrystalBatch() {
  TCrystalSet set;
  set.FMin = 9995000;
  set.FMax = 10025000;
  set.Count = 400;
  std::mt19937_64 gen(11);
  std::normal_distribution<double> spread(0, 1);
  const int32_t step = set.SweepStep();
  std::vector<TQParam> items(1000);
  for (TQParam& q : items) {
    const double fs = 10e6 + 300 * spread(gen);
    const double cm = 20e-15 * (1 + 0.03 * spread(gen));
    const double rm = 12 * (1 + 0.2 * std::abs(spread(gen)));
    const double c0 = 5e-12;
    const double lm = 1 / (std::pow(kTwoPi * fs, 2) * cm);
    for (int32_t i = 0; i <= set.Count; ++i) {
      const double w = kTwoPi * (set.FMin + static_cast<double>(i) * step);
      const std::complex<double> zm(rm, w * lm - 1 / (w * cm)), zc(0, -1 / (w * c0));
      const std::complex<double> zx = zm * zc / (zm + zc);
      q.Resp.push_back(TCrystalSet::StoredLevel(20 * std::log10(std::abs(100.0 / (100.0 + zx)))));
    }
    q.Process();
  }
  set.SetItems(std::move(items));
  set.SetMetric(cmIntegral);
  return set;
}

void BM_CrystalDistanceTableIntegral(benchmark::State& state) {
  TCrystalSet set = CrystalBatch();
  for (auto _ : state) {
    set.SetMetric(cmFsFp); // each metric change drops the table
    set.SetMetric(cmIntegral);
    benchmark::DoNotOptimize(set.GetDist(0, 1));
  }
  state.counters["table_MB"] = static_cast<double>(set.DistanceTableBytes()) / 1e6;
}
BENCHMARK(BM_CrystalDistanceTableIntegral)->Unit(benchmark::kMillisecond);

void BM_CrystalCreateGroupOf8(benchmark::State& state) {
  TCrystalSet set = CrystalBatch();
  set.GetDist(0, 1); // the table is built before the search, as in the window
  for (auto _ : state) {
    set.CreateGroup(8, "G");
    state.PauseTiming();
    if (set.GroupMembers("G").size() != 8)
      state.SkipWithError("no group of 8 found");
    set.ClearAllGroups();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CrystalCreateGroupOf8)->Unit(benchmark::kMillisecond);

// ---- Filter analysis ---------------------------------------------------------------------------

struct Pt {
  double X, Y;
};

void BM_FilterAnalysis100k(benchmark::State& state) {
  // Butterworth band-pass of order 6 around 10.7 MHz, 15 kHz wide, 100 000 points over 200 kHz.
  std::vector<Pt> pts(100000);
  for (size_t i = 0; i < pts.size(); ++i) {
    const double f = 10.6e6 + 2.0 * static_cast<double>(i);
    const double w = (f / 10.7e6 - 10.7e6 / f) * 10.7e6 / 15e3;
    pts[i] = {f, -10 * std::log10(1 + std::pow(w, 12))};
  }
  for (auto _ : state) {
    const TFilterAnalysis a = AnalyzeFilter(pts, pts.front().X, pts.back().X);
    benchmark::DoNotOptimize(FilterReport(a, ","));
  }
}
BENCHMARK(BM_FilterAnalysis100k)->Unit(benchmark::kMicrosecond);

} // namespace
