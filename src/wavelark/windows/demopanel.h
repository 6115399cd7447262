#pragma once
// Demo mode: the main window on the built-in simulated sweeper, with a small tool window of
// its own to choose the simulated model and the device under test. The panel is a separate
// top-level window, so it does not widen the main window and stays usable beside it.

#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;

namespace rf::wavelark {

class TMainForm;

class TDemoPanel : public QWidget {
  Q_OBJECT
public:
  // The panel is deleted with the main window.
  explicit TDemoPanel(TMainForm& form);

  QComboBox* cbModel = nullptr; // simulator port names of the Kiv editions
  QComboBox* cbDut = nullptr;   // device under test (editable: any simulator syntax)

  // Reconnects to the chosen model (measuring a through reference when no calibration of
  // the model was loaded) and connects the chosen device under test. Runs as jobs; `then`
  // follows on the GUI thread once the device under test is connected.
  void ApplyModel(std::function<void()> then = {});
  void ApplyDut();

private:
  TMainForm& form_;
};

// Starts the demo: port "sim:kiv/v3", connect, through reference, device under test (as
// jobs; `then` follows once the device under test is connected). Returns the panel, shown.
TDemoPanel* StartDemo(TMainForm& form, const QString& dut = "bandpass",
                      std::function<void()> then = {});

// Headless demo: one sweep of the band-pass filter; writes <dir>/wavelark-demo.trk and
// <dir>/wavelark-demo.png and prints their paths. `finished` gets the exit code (0 or 1)
// once everything is written or an error ended the demo.
void RunHeadlessDemo(TMainForm& form, const QString& dir, std::function<void(int)> finished);

} // namespace rf::wavelark
