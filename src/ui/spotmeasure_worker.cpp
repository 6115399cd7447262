/*
 * Takes the spot window's readings. MeasurePoint turns one corrected device reading into the four
 * display texts. MeasureLoop repeats rounds of readings: first the current frequency, then each
 * list row. At the start of each round it copies the frequencies under MeasureLock and then
 * measures without holding the lock, so the GUI may edit the list meanwhile. A row's texts are
 * stored only if a row with that frequency still exists when its reading ends.
 */
#include "spotmeasure_worker.h"


#include "base/errors.h"
#include "jobrunner.h"
#include "serial/linelink.h"
#include "text/numtext.h"
#include "vna/vnaproto.h"

namespace rf {

namespace {

// The parallel sign of the readouts (a double bar, one character).
const char* const kParallelSign = "\u01C1";

} // namespace

TMeasureTexts MeasurePoint(ILineLink& link, const TVNACalibrationData& calibration,
                           const TImpedanceSettings& settings, int32_t freqKHz) {
  // The kHz value is widened to 64 bits before multiplying, so 7100 kHz gives 7 100 000 Hz.
  const int32_t f = static_cast<int32_t>(static_cast<int64_t>(freqKHz) * 1000);
  const TVNAData raw = VNAGetPoint(link, f);
  const TRectComplex z = calibration.Cvt(f, raw);
  TMeasureTexts t;
  t.imp = ZToStr(z);
  t.swr = text::FormatFloat("#0.0", CalcSWR(z, settings));
  try {
    t.series = RToStr(z.Re) + " + " + LCToStr(f, z.Im);
    // With zero reactance there is no parallel equivalent, and the parallel text stays empty.
    if (z.Im != 0) {
      const TRectComplex p = SerToPar(z);
      t.parallel = RToStr(p.Re) + " " + kParallelSign + " " + LCToStr(f, p.Im);
    }
  } catch (const ArithmeticError&) {
    // 0 Hz has no inductance or capacitance: the equivalents stay empty.
    t.series.clear();
    t.parallel.clear();
  }
  return t;
}

namespace {

void StoreCurrent(TMeasureShared& shared, const TMeasureTexts& t) {
  std::lock_guard lock(shared.MeasureLock);
  shared.CurImp = t.imp;
  shared.CurSWR = t.swr;
  shared.CurSeries = t.series;
  shared.CurParallel = t.parallel;
}

void StoreRow(TMeasureShared& shared, int32_t freq, const TMeasureTexts& t) {
  std::lock_guard lock(shared.MeasureLock);
  // The row may have been deleted or changed while it was measured: then nothing is stored.
  for (TMeasureData& row : shared.MeasureList) {
    // The first row with a matching frequency gets the texts, so of two rows with the same
    // frequency only the earlier one is updated.
    if (row.freq == freq) {
      row.imp = t.imp;
      row.swr = t.swr;
      row.series = t.series;
      row.parallel = t.parallel;
      return;
    }
  }
}

} // namespace

void MeasureLoop(TJobContext& ctx, const TVNACalibrationData& calibration,
                 const TImpedanceSettings& settings, TMeasureShared& shared,
                 const std::function<void()>& measured) {
  for (;;) {
    std::vector<int32_t> freqs;
    int32_t current = 0;
    {
      // The frequencies are copied under the lock, so list edits made during the round take effect
      // in the next round.
      std::lock_guard lock(shared.MeasureLock);
      freqs.reserve(shared.MeasureList.size());
      for (const TMeasureData& row : shared.MeasureList)
        freqs.push_back(row.freq);
      current = shared.MeasureFreq;
    }
    StoreCurrent(shared, MeasurePoint(ctx.Link(), calibration, settings, current));
    measured();
    for (int32_t f : freqs) {
      // Cancellation is checked before each row, so an abort ends the round between readings
      // rather than after the whole list.
      ctx.CheckCancel();
      StoreRow(shared, f, MeasurePoint(ctx.Link(), calibration, settings, f));
      measured();
    }
    ctx.Cancel().SleepFor(kMeasurePauseMs);
  }
}

} // namespace rf
