#pragma once
// The spot-measurement window's shared state and its worker thread. The worker talks to the
// device (blocking on the link from its own thread) and never touches widgets: it stores its
// texts under MeasureLock and tells the window through queued signals.

#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vna/vnacal.h"
#include "vna/vnautils.h"

namespace rf {

class ILineLink;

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

class TMeasureThread : public QThread {
  Q_OBJECT
public:
  static constexpr int kPauseMs = 300; // between rounds

  TMeasureThread(ILineLink& link, const TVNACalibrationData& calibration,
                 const TImpedanceSettings& settings, TMeasureShared& shared);
  ~TMeasureThread() override;

  // Asks the loop to end after the reading in progress (the pause ends at once).
  void Stop();

signals:
  // New texts are stored (queued to the window).
  void Measured();
  // The device failed: the loop has ended with this message (queued to the window).
  void Failed(const QString& message);

protected:
  void run() override;

private:
  bool Pause();
  void StoreCurrent(const TMeasureTexts& t);
  void StoreRow(int32_t freq, const TMeasureTexts& t);

  ILineLink& link_;
  const TVNACalibrationData calibration_; // a copy: the program cannot change it meanwhile
  const TImpedanceSettings settings_;
  TMeasureShared& shared_;
  std::atomic<bool> stop_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseCv_;
};

} // namespace rf
