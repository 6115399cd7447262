#pragma once
// Demo mode: the main window on the built-in simulated sweeper, with a dockable panel to
// choose the simulated model and the device under test.

#include <QDockWidget>
#include <QString>

class QComboBox;

namespace rf {

class TMainForm;

class TDemoPanel : public QDockWidget {
  Q_OBJECT
public:
  explicit TDemoPanel(TMainForm& form);

  QComboBox* cbModel = nullptr; // simulator port names of the Kiv editions
  QComboBox* cbDut = nullptr;   // device under test (editable: any simulator syntax)

  // Reconnects to the chosen model (measuring a through reference when no calibration of
  // the model was loaded) and connects the chosen device under test.
  void ApplyModel();
  void ApplyDut();

private:
  TMainForm& form_;
};

// Starts the demo: port "sim:kiv/v3", connect, through reference, device under test.
// Returns the panel (docked on the right of the window).
TDemoPanel* StartDemo(TMainForm& form, const QString& dut = "bandpass");

// Headless demo: one sweep of the band-pass filter; writes <dir>/wavelark-demo.trk and
// <dir>/wavelark-demo.png and prints their paths. Returns the exit code.
int RunHeadlessDemo(TMainForm& form, const QString& dir);

} // namespace rf
