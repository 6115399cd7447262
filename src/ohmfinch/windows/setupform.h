#pragma once
// The Setup window: reference impedance and SWR ceiling of the displays ("General"), and the
// device's crystal reference ("XTal frequency"): while that page is shown the device puts out
// its reference so the user can measure it; the measured value is then sent to the device.
// Each of those commands is a job of the session's runner; the window waits for none of them.

#include <QDialog>

#include <QString>

#include "jobrunner.h"

class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace rf::ohmfinch {

class TSession;

class TfrmSetup : public QDialog {
  Q_OBJECT
public:
  // Commands go through the session's runner; "Save" stores into its impedance settings.
  explicit TfrmSetup(TSession& session, QWidget* parent = nullptr);

  void accept() override; // "Save": converts and stores both values, else stays open

private:
  void PageChanged(int index);
  void btnXtalFreqClick();
  // Runs `job` on the runner; a failure is shown over this window.
  void StartJob(const QString& name, TJob job, std::function<void()> ok = {});

  TSession& session_;
  QTabWidget* pages_ = nullptr;
  QWidget* sheetXtalCalibration = nullptr;
  QLineEdit* edSysZ0 = nullptr;
  QLineEdit* edMaxSWR = nullptr;
  QLineEdit* edXtalFreq = nullptr;
  QPushButton* btnXtalFreq = nullptr;
};

} // namespace rf::ohmfinch
