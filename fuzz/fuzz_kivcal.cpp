// Detector calibration files (.cfg): any file loads over the record without failing; what was
// loaded saves and loads back to the same record; the values beyond the file's lists stay.

#include <cstring>

#include "base/errors.h"
#include "fuzzutil.h"
#include "kiv/kivcal.h"
#include "text/numtext.h"

using namespace rf;

namespace {

// A record with a value in every field, so that an entry the reader forgot or wrote twice
// shows up.
TCalibrationData Filled() {
  TCalibrationData c;
  c.XTalFreq = 25000123;
  c.Slope = 0.19;
  c.VMeter = 811;
  c.VMeterRefdbm = -10.5;
  c.RZ = 51.2;
  for (int i = 0; i <= kCalEntries; ++i) {
    c.ZCorr[i] = i * 0.01;
    c.MagNarrow[i] = 1000 + i;
    c.MagNarrowHiZ[i] = 2000 + i;
    c.MagWide[i] = 3000 + i;
  }
  for (int i = 0; i <= kCalLowEntries; ++i) {
    c.MagNarrowLow[i] = 10 + i;
    c.MagNarrowLowHiZ[i] = 20 + i;
    c.MagWideLow[i] = 30 + i;
  }
  return c;
}

template <class A> bool SameBits(const A& a, const A& b) {
  return std::memcmp(a.data(), b.data(), sizeof(a)) == 0;
}

bool SameInts(const TCalibrationData& a, const TCalibrationData& b) {
  return a.XTalFreq == b.XTalFreq && a.VMeter == b.VMeter && SameBits(a.MagNarrow, b.MagNarrow) &&
         SameBits(a.MagNarrowLow, b.MagNarrowLow) && SameBits(a.MagNarrowHiZ, b.MagNarrowHiZ) &&
         SameBits(a.MagNarrowLowHiZ, b.MagNarrowLowHiZ) && SameBits(a.MagWide, b.MagWide) &&
         SameBits(a.MagWideLow, b.MagWideLow);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzz::ScratchPath("in.cfg");
  static const std::string out = fuzz::ScratchPath("out.cfg");
  fuzz::WriteBytes(in, data, size);
  // The first byte picks the edition, which sets how many 1 MHz entries the file holds.
  TKivDevice dev;
  if (size > 0 && data[0] % 3 == 1) {
    dev.KivModel = 4;
    dev.CalPoints = 200;
  } else if (size > 0 && data[0] % 3 == 2) {
    dev.CalPoints = kCalEntries + 50; // more than the tables hold: clipped, never overrun
  }

  TCalibrationData cal = Filled();
  cal.LoadFromFile(in, dev);
  (void)cal.CvtVMeter(1000);

  // Save and load into a record with other values: every saved value comes back. Numbers
  // are kept to 15 significant digits, so the second save is the same text as the first.
  cal.SaveToFile(out, dev);
  const std::string first = fuzz::ReadBytes(out);
  TCalibrationData back;
  back.LoadFromFile(out, dev);
  back.SaveToFile(out, dev);
  FUZZ_CHECK(fuzz::ReadBytes(out) == first);
  TCalibrationData clipped = cal; // the entries the file holds; the rest as `back` had them
  back = Filled();
  back.LoadFromFile(out, dev);
  FUZZ_CHECK(SameInts(back, clipped));

  // A file that cannot be read changes nothing.
  TCalibrationData keep = cal;
  try {
    keep.LoadFromFile(in + ".missing", dev);
    FUZZ_CHECK(false);
  } catch (const Error&) {
  }
  FUZZ_CHECK(SameInts(keep, cal) && SameBits(keep.ZCorr, cal.ZCorr));
  return 0;
}
