#pragma once
// A main window in a temporary program folder, connected to the simulated analyser on a
// pseudo-terminal whose commands are logged. Errors and file dialogs are answered by the test.

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "mainform.h"
#include "sim/simserver.h"

namespace rf::test {

using ohmfinch::TMainForm;

struct SessionOptions {
  std::string simPort = "vna"; // "vna" (sweeps with "q") or "vna/ohmfs" (with "r")
  std::string dut = "load";
  int baud = 0;         // > 0: the simulator paces its replies at this rate
  int unplugAfter = -1; // the pseudo-terminal closes after this many lines
  int silentAfter = -1; // nothing is sent after this many lines
  QStringList iniLines; // settings file content before start
  bool connect = true;
};

class Session {
public:
  explicit Session(const SessionOptions& options = {});
  ~Session();

  TMainForm& Form() { return *form_; }
  sim::SimServer& Sim() { return *sim_; }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // Commands received by the simulator so far.
  std::vector<std::string> Log() const;
  // Commands from line `first` of the log on (a mark taken with Log().size()).
  std::vector<std::string> LogFrom(size_t first) const;
  // Makes an open/short/load calibration over freqMin..freqMax kHz with the simulator's
  // standards, saves it and selects it through "Calibration > Open ...".
  void Calibrate(int32_t freqMin, int32_t freqMax, int32_t freqStep);
  // Presses a button of the main window by object name and waits until what it started has
  // ended: no job runs and no window of the main window's is open.
  void Click(const char* objectName);
  // Waits (up to a minute) until no job runs and no modal window is open.
  void WaitIdle();
  template <class T> T* Find(const char* objectName) {
    return form_->findChild<T*>(QLatin1String(objectName));
  }

  QStringList errors;      // messages of the error boxes, in order
  QStringList fileAnswers; // answers of the next file dialogs, in order
  std::vector<bool> confirmAnswers;

private:
  QTemporaryDir dir_;
  std::string logPath_;
  std::unique_ptr<sim::SimServer> sim_;
  std::unique_ptr<TMainForm> form_;
};

} // namespace rf::test
