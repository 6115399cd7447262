#pragma once
// The Setup window: reference impedance and SWR ceiling of the displays ("General"), and the
// device's crystal reference ("XTal frequency"): while that page is shown the device puts out
// its reference so the user can measure it; the measured value is then sent to the device.

#include <QDialog>

#include "prompts.h"
#include "vna/vnautils.h"

class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace rf {

class ILineLink;

class TfrmSetup : public QDialog {
  Q_OBJECT
public:
  // Commands go through `link`; "Save" stores into `settings`. Both outlive the window.
  TfrmSetup(ILineLink& link, TImpedanceSettings& settings, TPrompts& prompts,
            QWidget* parent = nullptr);

  void accept() override; // "Save": converts and stores both values, else stays open

private:
  void PageChanged(int index);
  void btnXtalFreqClick();

  ILineLink& link_;
  TImpedanceSettings& settings_;
  TPrompts& prompts_;
  QTabWidget* pages_ = nullptr;
  QWidget* sheetXtalCalibration = nullptr;
  QLineEdit* edSysZ0 = nullptr;
  QLineEdit* edMaxSWR = nullptr;
  QLineEdit* edXtalFreq = nullptr;
  QPushButton* btnXtalFreq = nullptr;
};

} // namespace rf
