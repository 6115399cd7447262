#pragma once
// TRepThread: the repeat sweep. It sweeps the range again and again on its own thread (the
// line waits block here, not in the window), keeps `tracks` sweeps on the graph and fades the
// older ones. Track changes run on the GUI thread through blocking queued calls; points reach
// the graph through its queued path. Stop by RequestStop and wait for `finished`: a sweep in
// progress still reads (and ignores) its remaining lines, so the next command starts clean.

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>

#include "kiv/kivdevice.h"

namespace rf {

class TMainForm;

class TRepThread : public QThread {
  Q_OBJECT
public:
  TRepThread(TMainForm& form, int32_t f1, int32_t f2, int32_t nn, int32_t tracks);

  int32_t f1, f2, nn, tracks;

  void RequestStop() { stop_ = true; }
  bool StopRequested() const { return stop_; }
  void SetPaused(bool paused) { paused_ = paused; }
  int Sweeps() const { return sweeps_; }
  // The error that ended the loop, empty when it ended by RequestStop.
  QString ErrorText() const { return error_; }

protected:
  void run() override;

private:
  void SweepLevels(TKivMode mode);
  void SweepVNA();
  template <class F> void OnGui(F&& fn);

  TMainForm& form_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int> sweeps_{0};
  QString error_;
};

} // namespace rf
