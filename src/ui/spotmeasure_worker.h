#pragma once
// The spot-measurement window's shared state and its readings. The readings run as a job on
// the runner's worker (blocking on the link there) and never touch widgets: they store their
// texts under MeasureLock and tell the window through queued calls.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vna/vnacal.h"
#include "vna/vnautils.h"

namespace rf {

class ILineLink;
class TJobContext;

inline constexpr int32_t kDefaultMeasureFreq = 7100; // kHz

// One row of the list: a frequency (kHz) and its latest texts.
struct TMeasureData {
  int32_t freq = 0;
  std::string imp;      // ZToStr
  std::string swr;      // mask "#0.0"
  std::string series;   // "R + L/C"
  std::string parallel; // "R ǁ L/C", empty without reactance
};

// The texts of one measurement.
struct TMeasureTexts {
  std::string imp, swr, series, parallel;
};

// Shared by the window (GUI thread) and the worker. MeasureLock guards every field; it is held
// only for copying, never during a device command. Only the GUI thread changes the list's
// length and the frequencies; the worker writes texts.
struct TMeasureShared {
  std::mutex MeasureLock;
  int32_t MeasureFreq = kDefaultMeasureFreq; // kHz, the current frequency
  std::vector<TMeasureData> MeasureList;
  std::string CurImp, CurSWR, CurSeries, CurParallel; // texts of MeasureFreq
};

// One reading at `freqKHz` corrected by `calibration`, as the window's texts. Throws the
// link's errors (time-out, port failure, abort).
TMeasureTexts MeasurePoint(ILineLink& link, const TVNACalibrationData& calibration,
                           const TImpedanceSettings& settings, int32_t freqKHz);

// Pause between two rounds of readings.
inline constexpr int kMeasurePauseMs = 300;

// The spot window's readings as a job of the runner: the current frequency and every row of
// the list, again and again with a pause between rounds, until the job is aborted (AbortError)
// or the device fails (its error). The texts are stored in `shared` under its lock; `measured`
// is called after each reading (on the runner's worker).
void MeasureLoop(TJobContext& ctx, const TVNACalibrationData& calibration,
                 const TImpedanceSettings& settings, TMeasureShared& shared,
                 const std::function<void()>& measured);

} // namespace rf
