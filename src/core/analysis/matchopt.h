#pragma once
// The matching optimiser: searches the element values of a given network (its topology never
// changes) so that the match points, seen through the network, come closest to the goal
// resistance. Networks of up to four elements are searched on a geometric grid, larger ones by
// random restarts; every candidate is polished by a coordinate refinement.
//
// The searches run on a worker thread. They touch nothing but their arguments: improved
// networks are handed to a callback (the caller forwards them to its window) and the caller
// stops a search through an atomic flag that is polled after each grid step or random trial.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "analysis/matching.h"

namespace rf {

// Search limits, inclusive.
inline constexpr double kMinInductance = 2e-7;   // H
inline constexpr double kMaxInductance = 3e-5;   // H
inline constexpr double kMinCapacitance = 5e-12; // F
inline constexpr double kMaxCapacitance = 3e-9;  // F

inline constexpr double kRefineFactor = 1.05;   // one refinement step
inline constexpr double kGridFactor = 1.3;      // one grid step
inline constexpr double kMatchSuccessSWR = 1.1; // a search ends when every point is at or below
inline constexpr int64_t kRandomMatchTimeLimitMs = 600000;

// Receives a copy of each better network that is not yet good enough.
using TMatchSolution = std::function<void(const TMatchNetwork&)>;
// A uniform random number in [0, 1).
using TMatchRandom = std::function<double()>;
// A millisecond tick count.
using TMatchClock = std::function<int64_t()>;

// Why a search ended.
enum class TMatchEnd {
  Success,     // every point reached kMatchSuccessSWR
  GridDone,    // the whole grid was searched
  TimeLimit,   // the random search ran out of time
  Stopped,     // the caller's stop flag was seen
  NothingToDo, // empty network or no points: the network is unchanged
};

struct TMatchCost {
  double cost = 0;   // sum of SWR^2 over the points
  double maxSwr = 0; // largest SWR of the points
};

// Cost of a network: SWR against R0 without ceiling, at every point, through the network.
TMatchCost MatchCost(std::span<const TLCItem> network, std::span<const TMatchPoint> points,
                     double R0);

// Coordinate refinement: each element in turn is multiplied, then divided, by 1.05 while that
// lowers the cost and stays within the limits; passes repeat until one changes nothing.
void RefineMatch(TMatchNetwork& network, std::span<const TMatchPoint> points, double R0);

// Exhaustive grid search: every element runs through lowest * 1.3^k up to its highest value
// (element 0 outermost). Leaves that beat the best cost are refined. The network becomes the
// best network found; it stays unchanged when stopped before the first leaf.
TMatchEnd SteppedMatch(TMatchNetwork& network, std::span<const TMatchPoint> points,
                       const TMatchSolution& onSolution, double R0,
                       const std::atomic<bool>* stop = nullptr);

// Random restarts: every element gets a uniform random value within its limits, the network is
// refined, and the best result is kept, until success, the time limit (measured with tickMs)
// or a stop. The network becomes the best network found (unchanged when none was better).
TMatchEnd RandomMatch(TMatchNetwork& network, std::span<const TMatchPoint> points,
                      const TMatchSolution& onSolution, double R0, const TMatchRandom& random,
                      const TMatchClock& tickMs, const std::atomic<bool>* stop = nullptr);

// The optimiser's entry: up to four elements SteppedMatch, more RandomMatch with a generator
// seeded from the clock and the steady clock.
TMatchEnd OptimizeMatch(TMatchNetwork& network, std::span<const TMatchPoint> points,
                        const TMatchSolution& onSolution, double R0,
                        const std::atomic<bool>* stop = nullptr);

} // namespace rf
