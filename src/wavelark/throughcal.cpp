// Through reference calibration of the Kiv detectors.
#include "throughcal.h"

#include <algorithm>

#include "kiv/kivcaps.h"
#include "kiv/kivproto.h"

namespace rf {

namespace {

// Readings of a sweep from `start` in `step` for `count` points.
std::vector<int32_t> Sweep(ILineLink& link, const TKivDevice& dev, int32_t start, int32_t step,
                           int32_t count) {
  // Sets the start frequency first, because KivReadRF then steps from it by `step` for `count`
  // readings; each returned line parses into one entry, so the vector holds as many readings as
  // lines came back.
  KivSetFreq(link, start);
  std::vector<int32_t> out;
  for (const std::string& line : KivReadRF(link, step, count))
    out.push_back(KivParseReading(dev, line));
  return out;
}

// Both tables are filled from index 1: entry i holds the through reading at i MHz and low entry j
// the reading at j × 100 kHz, and index 0 is left as it was. CalPoints is clamped, so 0 gives n =
// 1 and only table[1] is filled from a one-point sweep at 1 MHz.
void FillLinear(ILineLink& link, const TKivDevice& dev, TCalTable& table, TCalLowTable& low) {
  const int n = std::clamp(dev.CalPoints, 1, kCalEntries);
  const auto mhz = Sweep(link, dev, 1000000, 1000000, n);
  for (int i = 1; i <= n; ++i)
    table[size_t(i)] = mhz[size_t(i - 1)];
  const auto lows = Sweep(link, dev, 100000, 100000, kCalLowEntries);
  for (int j = 1; j <= kCalLowEntries; ++j)
    low[size_t(j)] = lows[size_t(j - 1)];
}

} // namespace

TCalibrationData MeasureThroughCalibration(ILineLink& link, const TKivDevice& dev,
                                           double slopeDbPerCount) {
  TCalibrationData cal;
  cal.Slope = slopeDbPerCount;
  const TKivCaps caps = KivCapsOf(dev);
  // The narrow tables are always measured with detector 0; only models with a wide detector go on
  // to detectors 1 and 2.
  KivSetDetector(link, 0);
  KivSetDetFreq(link, 0);
  FillLinear(link, dev, cal.MagNarrow, cal.MagNarrowLow);
  if (caps.WideDetector) {
    KivSetDetector(link, 1);
    FillLinear(link, dev, cal.MagNarrowHiZ, cal.MagNarrowLowHiZ);
    KivSetDetector(link, 2);
    FillLinear(link, dev, cal.MagWide, cal.MagWideLow);
    KivSetFreq(link, 10000000);
    // A single reading (step 0, count 1) at 10 MHz, taken with detector 2 still selected, becomes
    // the voltmeter reference.
    cal.VMeter = KivParseReading(dev, KivReadRF(link, 0, 1).front());
    cal.VMeterRefdbm = 0;
    if (caps.WideLogTable) {
      // The wide table on a logarithmic grid from 10 Hz: the AF generator
      // covers it up to 5 MHz, the 1 MHz readings above.
      const TCalTable linear = cal.MagWide;
      KivSetFreq(link, 0);
      for (int i = 1; i <= kCalEntries; ++i) {
        const double f = WideLogFreq(i);
        if (f <= 5e6) {
          // Adding 0.5 before the cast rounds the positive frequency to the nearest Hz.
          KivSetAFFreq(link, static_cast<int32_t>(f + 0.5));
          cal.MagWide[size_t(i)] = KivParseReading(dev, KivReadAF(link, 0, 1).front());
        } else {
          const int mhz = std::clamp(static_cast<int>(f / 1e6 + 0.5), 1, kCalEntries);
          cal.MagWide[size_t(i)] = linear[size_t(std::min(mhz, dev.CalPoints))];
        }
      }
      KivSetAFFreq(link, 0);
    }
  }
  // The device ends with the AF generator off, detector 0 and frequency 0.
  KivSetDetector(link, 0);
  KivSetFreq(link, 0);
  return cal;
}

} // namespace rf
