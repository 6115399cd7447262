// Impedance sweep files (.vna.csv): a file that fails to load leaves the record as it was;
// one that loads saves and loads back to the same header and points.

#include "base/errors.h"
#include "fuzzutil.h"
#include "text/numtext.h"
#include "vna/vnadata.h"

using namespace rf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzz::ScratchPath("in.vna.csv");
  static const std::string out = fuzz::ScratchPath("out.vna.csv");
  fuzz::WriteBytes(in, data, size);

  TMeasuredData d;
  d.range_start = 1000000;
  d.range_stop = 2000000;
  d.range_points = 2;
  d.step = 1000000;
  d.data = {{50, 0}, {25, -3}};
  d.matched = {{1, 1}};
  try {
    d.LoadFromFile(in);
  } catch (const Error&) {
    FUZZ_CHECK(d.range_start == 1000000 && d.range_stop == 2000000 && d.range_points == 2 &&
               d.step == 1000000 && d.data.size() == 2 && d.data[1].Im == -3);
    FUZZ_CHECK(d.matched.size() == 1);
    return 0;
  }
  FUZZ_CHECK(d.matched.size() == 1); // never touched by a load
  FUZZ_CHECK(d.data.size() == size_t(d.range_points));
  (void)d.NearestIndex(1.5e6);
  (void)d.PointFreq(d.range_points - 1);

  d.SaveToFile(out);
  const std::string first = fuzz::ReadBytes(out);
  TMeasuredData back;
  back.LoadFromFile(out);
  FUZZ_CHECK(back.range_start == d.range_start && back.range_stop == d.range_stop &&
             back.range_points == d.range_points && back.step == d.step);
  back.SaveToFile(out);
  FUZZ_CHECK(fuzz::ReadBytes(out) == first);
  return 0;
}
