#pragma once
// Seeded pseudo-random numbers for the simulators' noise and part spreads. Self-contained
// (splitmix64 and Box-Muller) so that a seed gives the same readings with every standard
// library.

#include <cmath>
#include <cstdint>
#include <numbers>

namespace rf::sim {

class Random {
public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Uniform in [0, 1).
  double Uniform() { return double(Next() >> 11) * 0x1.0p-53; }

  // Standard normal.
  double Gauss() {
    if (hasSpare_) {
      hasSpare_ = false;
      return spare_;
    }
    const double u = 1.0 - Uniform(); // (0, 1]
    const double v = Uniform();
    const double r = std::sqrt(-2.0 * std::log(u));
    spare_ = r * std::sin(2 * std::numbers::pi * v);
    hasSpare_ = true;
    return r * std::cos(2 * std::numbers::pi * v);
  }

private:
  uint64_t state_;
  double spare_ = 0;
  bool hasSpare_ = false;
};

} // namespace rf::sim
