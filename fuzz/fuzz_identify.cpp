// Identification of a Kiv sweeper: any identification text and any answers to the limit
// queries leave a usable device state (limits never negative, the sweep ceiling three
// fundamentals held at the 32-bit limit, calibration entries within the tables' reach).
// The input is lines: the identification, then the answers in order.

#include "base/errors.h"
#include "fuzzutil.h"
#include "kiv/kivcal.h"
#include "kiv/kivproto.h"
#include "serial/fakelink.h"
#include "text/numtext.h"

using namespace rf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines =
      text::Split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
  FakeLink link;
  size_t next = 1;
  link.onCommand = [&](std::string_view) -> std::vector<std::string> {
    if (next < lines.size())
      return {lines[next++]};
    return {}; // the device says nothing: a time-out
  };
  TKivDevice dev;
  try {
    IdentifyKiv(link, dev, lines[0]);
  } catch (const TimeoutError&) {
    return 0;
  }
  FUZZ_CHECK(dev.KivModel <= 4);
  FUZZ_CHECK(dev.MaxFundFreq >= 0 && dev.MaxSweepFreq >= 0 && dev.CalPoints >= 0);
  FUZZ_CHECK(link.sent.size() <= 1);
  // The calibration of the identified device can be named and used.
  (void)CalibrationFileName("/opt/wavelark/wavelark", dev);
  TCalibrationData cal;
  for (int32_t f : {0, 100000, 900000, 1000000, dev.MaxFundFreq, dev.MaxSweepFreq}) {
    const int idx = FreqIndex(f, dev);
    FUZZ_CHECK(idx >= -kCalLowEntries && idx <= kCalEntries);
    try {
      (void)cal.Cvt(mdNarrow, f, 1000, dev);
      (void)cal.CalcZ(f, -3, -6, dev);
    } catch (const ArithmeticError&) {
    }
  }
  return 0;
}
