/*
 * Holds what every simulated instrument shares: the device under test behind a mutex, a noise
 * generator seeded from the start seed, and the handling of user control lines. It also provides
 * the token, integer and sweep-frequency helpers that the command parsers use.
 */
#include "sim/instrument.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/errors.h"

namespace rf::sim {

Instrument::Instrument(uint32_t seed, std::unique_ptr<Dut> dut)
    : dut_(std::move(dut)), seed_(seed), noise_(uint64_t(seed) * 0xD1B54A32D192ED03ull + 1) {}

Instrument::~Instrument() = default;

void Instrument::Control(std::string_view line) {
  const auto t = Tokens(line);
  if (t.empty())
    return;
  if (t[0] == "dut" && t.size() == 2) {
    // Parsing happens before the lock is taken, so a bad text throws with the old device still
    // connected, and no reading has to wait for the parse.
    auto dut = ParseDut(t[1], seed_);
    std::lock_guard lock(mu_);
    dut_ = std::move(dut);
    return;
  }
  if (t[0] == "next" && t.size() == 1) {
    std::lock_guard lock(mu_);
    if (!dut_->Next())
      throw Error("The device under test is not a crystal batch");
    return;
  }
  throw Error("Unknown control line '" + std::string(line) + "' (use \"dut X\" or \"next\")");
}

std::string Instrument::DutDescription() const {
  std::lock_guard lock(mu_);
  return dut_->Description();
}

std::vector<std::string_view> Tokens(std::string_view command) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < command.size()) {
    // Runs of spaces and tabs count as one separator. The views point into `command`, so `command`
    // must outlive them.
    const std::size_t start = command.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos)
      break;
    std::size_t end = command.find_first_of(" \t", start);
    if (end == std::string_view::npos)
      end = command.size();
    out.push_back(command.substr(start, end - start));
    pos = end;
  }
  return out;
}

int64_t SweepPointHz(int64_t start, int64_t index, int64_t step) {
  // The product and sum are formed in 128 bits, where no 64-bit inputs can overflow, and the
  // result is then clamped to the int64_t range.
  const __int128 f = __int128{start} + __int128{index} * step;
  return int64_t(std::clamp<__int128>(f, std::numeric_limits<int64_t>::min(),
                                      std::numeric_limits<int64_t>::max()));
}

bool ParseInt(std::string_view token, int64_t& out) {
  if (token.empty())
    return false;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  return ec == std::errc() && end == token.data() + token.size();
}

} // namespace rf::sim
