/*
 * Searches the element values of a fixed-topology LC network so that the sum of squared SWR over
 * the match points is as small as possible. MatchCost scores a network, and RefineElement and
 * RefineMatch polish one by stepping each element by kRefineFactor. GridSearch walks a nested
 * geometric grid depth-first on its own copy and refines each leaf that beats its best cost.
 * RandomMatch instead refines uniform random starts. Both searches poll the stop flag, hand each
 * improvement that is not yet a success to the callback, and write their best network back through
 * the caller's reference.
 */
#include "analysis/matchopt.h"

#include <chrono>
#include <optional>
#include <random>

#include "vna/vnautils.h"

namespace rf {

namespace {

struct Limits {
  double lo, hi;
};

// Every type other than xtCapacitor is searched within the inductance limits.
Limits LimitsOf(TXType t) {
  return t == xtCapacitor ? Limits{kMinCapacitance, kMaxCapacitance}
                          : Limits{kMinInductance, kMaxInductance};
}

// A null flag means the search cannot be stopped from outside; relaxed order is used since only
// the flag itself is read.
bool StopRequested(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

void Notify(const TMatchSolution& onSolution, const TMatchNetwork& network) {
  if (onSolution)
    onSolution(network);
}

// Steps element e by `up ? *1.05 : /1.05` while the cost keeps falling below best.
bool RefineElement(TMatchNetwork& net, size_t e, bool up, double& best,
                   std::span<const TMatchPoint> points, double R0) {
  // Returns whether at least one step was kept, and lowers best in place so later calls compare
  // against the newest cost. Example: 100 pF stepped up tries 105, then 110.25 pF, and so on,
  // until a step would leave the limits or fails to lower the cost; a failed step is undone.
  const Limits lim = LimitsOf(net[e].xtype);
  bool improved = false;
  for (;;) {
    const double old = net[e].value;
    const double candidate = up ? old * kRefineFactor : old / kRefineFactor;
    if (candidate < lim.lo || candidate > lim.hi)
      return improved;
    net[e].value = candidate;
    const double c = MatchCost(net, points, R0).cost;
    // Written as !(c < best) so that a NaN cost also counts as no improvement and the old value is
    // restored.
    if (!(c < best)) {
      net[e].value = old;
      return improved;
    }
    best = c;
    improved = true;
  }
}

// A depth-first walk over one grid value per element. It keeps only a reference to the caller's
// callback, so that callback must outlive the search.
class GridSearch {
public:
  GridSearch(const TMatchNetwork& network, std::span<const TMatchPoint> points,
             const TMatchSolution& onSolution, double R0, const std::atomic<bool>* stop)
      : work_(network), points_(points), onSolution_(onSolution), r0_(R0), stop_(stop) {}

  TMatchEnd Run() {
    end_ = TMatchEnd::GridDone;
    Visit(0);
    return end_;
  }
  const std::optional<TMatchNetwork>& Best() const { return best_; }

private:
  // Runs element d through its grid; false once the whole search has ended.
  bool Visit(size_t d) {
    const Limits lim = LimitsOf(work_[d].xtype);
    const bool leaf = d + 1 == work_.size();
    // Each element takes lo * 1.3^k while the value is not above hi. That gives 25 values for the
    // capacitor limits (5 pF up to about 2.7 nF) and 20 for the inductor limits, so four
    // capacitors give 25^4 = 390625 leaves.
    for (double v = lim.lo; v <= lim.hi; v *= kGridFactor) {
      if (StopRequested(stop_)) {
        end_ = TMatchEnd::Stopped;
        return false;
      }
      work_[d].value = v;
      // A false from any depth unwinds the whole recursion, and end_ keeps what the ending level
      // set.
      if (!(leaf ? Leaf() : Visit(d + 1)))
        return false;
    }
    return true;
  }

  bool Leaf() {
    // The raw grid point is scored first. Only points already below the best cost pay for a
    // refinement, and that refinement runs on a copy so work_ keeps its grid values for the walk.
    if (!(MatchCost(work_, points_, r0_).cost < bestCost_))
      return true;
    TMatchNetwork candidate = work_;
    RefineMatch(candidate, points_, r0_);
    const TMatchCost c = MatchCost(candidate, points_, r0_);
    if (!(c.cost < bestCost_))
      return true;
    bestCost_ = c.cost;
    best_ = std::move(candidate);
    // A success ends the search without a callback; the caller gets this network through
    // SteppedMatch's network argument.
    if (c.maxSwr <= kMatchSuccessSWR) {
      end_ = TMatchEnd::Success;
      return false;
    }
    Notify(onSolution_, *best_);
    return true;
  }

  TMatchNetwork work_;
  std::span<const TMatchPoint> points_;
  const TMatchSolution& onSolution_;
  double r0_;
  const std::atomic<bool>* stop_;
  // Starting ceiling: the first leaf whose cost is below it is refined.
  double bestCost_ = 1e30;
  std::optional<TMatchNetwork> best_;
  TMatchEnd end_ = TMatchEnd::GridDone;
};

} // namespace

TMatchCost MatchCost(std::span<const TLCItem> network, std::span<const TMatchPoint> points,
                     double R0) {
  // Each point's SWR is taken from the load impedance seen through the network at that point's
  // frequency. Example: SWRs of 1.2 and 2 give cost 1.44 + 4 = 5.44 and maxSwr 2.
  TMatchCost c;
  for (const TMatchPoint& p : points) {
    const double swr = CalcSWRZ0(CalcMatchedZ(p.freq, p.z, network), R0, 0);
    c.cost += swr * swr;
    if (swr > c.maxSwr)
      c.maxSwr = swr;
  }
  return c;
}

void RefineMatch(TMatchNetwork& network, std::span<const TMatchPoint> points, double R0) {
  // Deliberately not the cost of the starting network: the first step within the limits is
  // always taken, so a refined network never sits exactly on its grid or random start.
  double best = 1e20;
  bool improved = true;
  // Full passes over all elements, each tried upward and then downward, repeat until a pass keeps
  // no step.
  while (improved) {
    improved = false;
    for (size_t e = 0; e < network.size(); ++e) {
      improved |= RefineElement(network, e, true, best, points, R0);
      improved |= RefineElement(network, e, false, best, points, R0);
    }
  }
}

TMatchEnd SteppedMatch(TMatchNetwork& network, std::span<const TMatchPoint> points,
                       const TMatchSolution& onSolution, double R0, const std::atomic<bool>* stop) {
  if (network.empty() || points.empty())
    return TMatchEnd::NothingToDo;
  GridSearch search(network, points, onSolution, R0, stop);
  const TMatchEnd end = search.Run();
  // Best() is empty when the search stopped before any leaf beat the starting ceiling; the network
  // then keeps its values.
  if (search.Best())
    network = *search.Best();
  return end;
}

TMatchEnd RandomMatch(TMatchNetwork& network, std::span<const TMatchPoint> points,
                      const TMatchSolution& onSolution, double R0, const TMatchRandom& random,
                      const TMatchClock& tickMs, const std::atomic<bool>* stop) {
  if (network.empty() || points.empty())
    return TMatchEnd::NothingToDo;
  double bestCost = 1e30;
  // result holds the best network so far and is what a stop or time-out writes back; work is
  // overwritten by every trial.
  TMatchNetwork result = network;
  TMatchNetwork work = network;
  const int64_t start = tickMs();
  for (;;) {
    if (StopRequested(stop)) {
      network = result;
      return TMatchEnd::Stopped;
    }
    if (tickMs() - start >= kRandomMatchTimeLimitMs) {
      network = result;
      return TMatchEnd::TimeLimit;
    }
    for (TLCItem& e : work) {
      const Limits lim = LimitsOf(e.xtype);
      // Uniform on a linear scale: with the capacitor limits, (3000 - 50) / (3000 - 5), about 98.5
      // %, of draws lie above 50 pF before refinement moves them.
      e.value = lim.lo + random() * (lim.hi - lim.lo);
    }
    RefineMatch(work, points, R0);
    const TMatchCost c = MatchCost(work, points, R0);
    // Only trials that beat every earlier one are reported or kept.
    if (c.cost < bestCost) {
      bestCost = c.cost;
      if (c.maxSwr <= kMatchSuccessSWR) {
        network = work;
        return TMatchEnd::Success;
      }
      result = work;
      Notify(onSolution, result);
    }
  }
}

TMatchEnd OptimizeMatch(TMatchNetwork& network, std::span<const TMatchPoint> points,
                        const TMatchSolution& onSolution, double R0,
                        const std::atomic<bool>* stop) {
  // The exhaustive grid runs for up to four elements; its leaf count multiplies by 20 or 25 per
  // element.
  if (network.size() <= 4)
    return SteppedMatch(network, points, onSolution, R0, stop);
  using Clock = std::chrono::steady_clock;
  // Seeded from the clock so that calls draw different sequences. gen is captured by reference and
  // lives until RandomMatch returns.
  std::mt19937_64 gen(
      static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  // 53 random bits scaled into [0, 1): never 1.0, unlike some uniform_real_distribution builds.
  const TMatchRandom random = [&gen] { return static_cast<double>(gen() >> 11) * 0x1.0p-53; };
  const Clock::time_point t0 = Clock::now();
  // Milliseconds since t0 on the steady clock, so changes to the wall clock do not move the time
  // limit.
  const TMatchClock tickMs = [t0] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  };
  return RandomMatch(network, points, onSolution, R0, random, tickMs, stop);
}

} // namespace rf
