#pragma once
// A simulated instrument: executes command lines and produces reply lines from its state and
// the device under test. The transport (simserver) feeds it commands and carries its replies.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/dut.h"
#include "sim/simrandom.h"

namespace rf::sim {

class Instrument {
public:
  // Receives each reply line (without line end); returning false ends the reply at once (the
  // link is gone or the server is stopping).
  using Emit = std::function<bool(const std::string& line)>;

  Instrument(uint32_t seed, std::unique_ptr<Dut> dut);
  virtual ~Instrument();
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  // One command as received (carriage return removed). Commands outside the instrument's set
  // are ignored, like the hardware does.
  virtual void Execute(std::string_view command, const Emit& emit) = 0;

  // The identification line ("w").
  virtual std::string Identification() const = 0;

  // The generator and switch state, for the user ("status" control line) and for tests.
  virtual std::string Status() const = 0;

  // Control lines from the user (thread-safe): "dut TEXT" connects another device, "next"
  // moves a crystal batch on. Throws rf::Error for a bad line; nothing changes then.
  void Control(std::string_view line);

  std::string DutDescription() const;

protected:
  // Guards the device under test and the noise generator; held only while a reading is
  // computed, so a control line takes effect between two points of a sweep.
  mutable std::mutex mu_;
  std::unique_ptr<Dut> dut_;
  uint32_t seed_;
  Random noise_;
};

// Splits a command at blanks ("r 1000 10" -> {"r", "1000", "10"}).
std::vector<std::string_view> Tokens(std::string_view command);

// A whole token as a decimal integer (optional "-"); false when it is not one.
bool ParseInt(std::string_view token, int64_t& out);

// Frequency of point `index` of a sweep, start + index * step, held at the 64-bit limits: a
// command may ask for any numbers, the arithmetic must stay defined.
int64_t SweepPointHz(int64_t start, int64_t index, int64_t step);

} // namespace rf::sim
