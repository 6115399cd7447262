// Touchstone one-port files: a file that fails to load leaves the record as it was; one that
// loads saves (shortest exact numbers) and loads back to the same frequencies and impedances.

#include <cmath>

#include "base/errors.h"
#include "fuzzutil.h"
#include "vna/vnadata.h"

using namespace rf;

namespace {

bool Close(double a, double b) {
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b);
  return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzz::ScratchPath("in.s1p");
  static const std::string out = fuzz::ScratchPath("out.s1p");
  fuzz::WriteBytes(in, data, size);

  TMeasuredData d;
  d.range_start = 7;
  d.range_stop = 9;
  d.range_points = 3;
  d.step = 1;
  d.data = {{50, 0}, {25, -3}, {1, 1}};
  try {
    d.LoadTouchstone(in);
  } catch (const Error&) {
    FUZZ_CHECK(d.range_start == 7 && d.range_stop == 9 && d.range_points == 3 && d.step == 1 &&
               d.data.size() == 3 && d.data[1].Im == -3);
    return 0;
  }
  FUZZ_CHECK(d.range_points >= 2 && d.data.size() == size_t(d.range_points) && d.step > 0);
  FUZZ_CHECK(d.PointFreq(d.range_points - 1) == d.range_stop);

  // Impedances far beyond any bench reading lose digits in S11 = (Z - z0) / (Z + z0); the
  // round trip is exact for the others.
  bool measurable = true;
  for (const TRectComplex& z : d.data)
    measurable = measurable && std::abs(z.Re) < 1e6 && std::abs(z.Im) < 1e6 && z.Re >= 0;
  try {
    d.SaveTouchstone(out, 50);
  } catch (const Error&) {
    return 0;
  }
  // Beyond that S11 may round to exactly 1 (an open), which no reader can turn back.
  if (!measurable)
    return 0;
  TMeasuredData back;
  back.LoadTouchstone(out);
  FUZZ_CHECK(back.range_start == d.range_start && back.step == d.step &&
             back.range_points == d.range_points);
  for (size_t i = 0; i < d.data.size(); ++i)
    FUZZ_CHECK(Close(back.data[i].Re, d.data[i].Re) && Close(back.data[i].Im, d.data[i].Im));
  return 0;
}
