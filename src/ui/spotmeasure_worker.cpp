#include "spotmeasure_worker.h"

#include <chrono>
#include <exception>

#include "base/errors.h"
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
  const int32_t f = static_cast<int32_t>(static_cast<int64_t>(freqKHz) * 1000);
  const TVNAData raw = VNAGetPoint(link, f);
  const TRectComplex z = calibration.Cvt(f, raw);
  TMeasureTexts t;
  t.imp = ZToStr(z);
  t.swr = text::FormatFloat("#0.0", CalcSWR(z, settings));
  try {
    t.series = RToStr(z.Re) + " + " + LCToStr(f, z.Im);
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

TMeasureThread::TMeasureThread(ILineLink& link, const TVNACalibrationData& calibration,
                               const TImpedanceSettings& settings, TMeasureShared& shared)
    : link_(link), calibration_(calibration), settings_(settings), shared_(shared) {
  setObjectName(QStringLiteral("spot measurement"));
}

TMeasureThread::~TMeasureThread() {
  Stop();
  wait();
}

void TMeasureThread::Stop() {
  {
    std::lock_guard lock(pauseMutex_);
    stop_ = true;
  }
  pauseCv_.notify_all();
}

bool TMeasureThread::Pause() {
  std::unique_lock lock(pauseMutex_);
  return !pauseCv_.wait_for(lock, std::chrono::milliseconds(kPauseMs),
                            [this] { return stop_.load(); });
}

void TMeasureThread::StoreCurrent(const TMeasureTexts& t) {
  std::lock_guard lock(shared_.MeasureLock);
  shared_.CurImp = t.imp;
  shared_.CurSWR = t.swr;
  shared_.CurSeries = t.series;
  shared_.CurParallel = t.parallel;
}

void TMeasureThread::StoreRow(int32_t freq, const TMeasureTexts& t) {
  std::lock_guard lock(shared_.MeasureLock);
  // The row may have been deleted or changed while it was measured: then nothing is stored.
  for (TMeasureData& row : shared_.MeasureList) {
    if (row.freq == freq) {
      row.imp = t.imp;
      row.swr = t.swr;
      row.series = t.series;
      row.parallel = t.parallel;
      return;
    }
  }
}

void TMeasureThread::run() {
  try {
    while (!stop_) {
      std::vector<int32_t> freqs;
      int32_t current = 0;
      {
        std::lock_guard lock(shared_.MeasureLock);
        freqs.reserve(shared_.MeasureList.size());
        for (const TMeasureData& row : shared_.MeasureList)
          freqs.push_back(row.freq);
        current = shared_.MeasureFreq;
      }
      StoreCurrent(MeasurePoint(link_, calibration_, settings_, current));
      emit Measured();
      for (int32_t f : freqs) {
        if (stop_)
          return;
        StoreRow(f, MeasurePoint(link_, calibration_, settings_, f));
        emit Measured();
      }
      if (!Pause())
        return;
    }
  } catch (const AbortError&) {
    // The window is closing and cut the wait short.
  } catch (const std::exception& e) {
    // A silent or unplugged device ends the measuring; the window says why.
    if (!stop_)
      emit Failed(QString::fromStdString(e.what()));
  }
}

} // namespace rf
