#pragma once
// Number text for the simulators' wire replies and descriptions. Independent of the C locale,
// because the simulators also run inside the Qt programs, which switch to the user's locale.

#include <charconv>
#include <cstdint>
#include <string>

namespace rf::sim {

// Shortest text with at most `digits` significant digits ("10.7", "2.5e-05").
inline std::string Num(double v, int digits = 6) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
  return std::string(buf, r.ptr);
}

inline std::string Int(int64_t v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

} // namespace rf::sim
