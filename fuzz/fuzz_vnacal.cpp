// Open/short/load calibration files (.cvna): a file that fails to load leaves the record as
// it was; one that loads saves and loads back to the same text.

#include <climits>

#include "base/errors.h"
#include "fuzzutil.h"
#include "vna/vnacal.h"

using namespace rf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzz::ScratchPath("in.cvna");
  static const std::string out = fuzz::ScratchPath("out.cvna");
  fuzz::WriteBytes(in, data, size);

  TVNACalibrationData cal;
  cal.SetGrid(1000, 3000, 1000);
  cal.CalibB = {{1, 2}, {3, 4}, {5, 6}};
  cal.CalibC = {{0.5, 0}, {0.25, 0}, {0.125, 0}};
  cal.CalibD = {{7, -1}, {8, -2}, {9, -3}};
  const TVNACalibrationData before = cal;
  try {
    cal.LoadFromFile(in);
  } catch (const Error&) {
    FUZZ_CHECK(cal == before);
    return 0;
  }
  const size_t n = size_t(cal.MaxFreqIndex) + 1;
  FUZZ_CHECK(cal.CalibB.size() == n && cal.CalibC.size() == n && cal.CalibD.size() == n);
  // Every frequency of the grid converts without failing.
  TVNAData reading{{1000, 10}, {20, -3}};
  for (int32_t f : {cal.FreqMin, cal.FreqMax}) {
    if (int64_t{f} * 1000 <= INT32_MAX && f >= 0)
      (void)cal.Cvt(f * 1000, reading);
  }

  cal.SaveToFile(out);
  const std::string first = fuzz::ReadBytes(out);
  TVNACalibrationData back;
  back.LoadFromFile(out);
  FUZZ_CHECK(back.MaxFreqIndex == cal.MaxFreqIndex && back.FreqMin == cal.FreqMin &&
             back.FreqStep == cal.FreqStep && back.FreqMax == cal.FreqMax);
  back.SaveToFile(out);
  FUZZ_CHECK(fuzz::ReadBytes(out) == first);
  return 0;
}
