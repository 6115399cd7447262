#pragma once
// Ohmfinch's main window: port, identification, settings, calibration in use, sweep range and
// the graph on which the impedance sweep is drawn (SWR on the left axis, R and X on the right).
//
// Every exchange with the device is a job of the session's runner; the window starts jobs and
// finishes their work in their completions. While a job runs, every other action that would
// talk to the device is disabled (the busy guard reads the runner); Esc or Stop aborts it, and
// closing the window aborts it and closes once the device has been switched off.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "session.h"

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QShortcut;
class QWidget;

namespace rf {
class TGraphM;
class TMeasureForm;
class TPortList;
} // namespace rf

namespace rf::ohmfinch {

class TDemoPanel;
class TImpedanceView;
class TRangePanel;

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainForm(const TOhmfinchOptions& options, QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- State (read by tests and the secondary windows) --------------------------------------
  TSession& Session() { return *session_; }
  TMeasuredData& Data() { return session_->MeasuredData; }
  TImpedanceSettings& Impedance() { return session_->Impedance(); }
  TVNACalibrationData& CurrentCalibration() { return session_->Calibration(); }
  const QString& CbFileName() const { return session_->CbFileName(); }
  const TVNAState& VnaState() const { return session_->VnaState(); }
  SerialLink& Link() { return session_->Link(); }
  TJobRunner& Runner() { return session_->Runner(); }
  TGraphM* Graph() const { return GraphM; }
  TPrompts& Prompts() { return session_->Prompts(); }
  qint32 Baud() const { return session_->Baud(); }
  bool Busy() const { return session_->Runner().Busy(); }
  // The demo's simulator panel (nullptr without --demo).
  TDemoPanel* DemoPanel() const { return demoPanel_.get(); }

  // ---- Operations ------------------------------------------------------------------------------
  void SaveSettings();
  void UpdateCalibInfo();
  void UpdateRangeCaption();
  void ShowMeasuredData();
  void HiliteGraph();
  void EnableMatch(bool enable);
  // Opens the port in the port list and identifies the device (the "Open" click); the demo
  // calls it at start-up.
  void OpenDevice();
  void CloseDevice();
  // The readout text for graph X value freqHz (what lbCurPos shows under the pointer).
  QString ReadoutText(double freqHz) const;
  QString MarkerText(int index) const;
  // Adds or removes a marker at a point of the graph widget (the double-click action).
  void ToggleMarkerAt(QPoint pos);
  // Loads a ".vna.csv" or ".s1p" file into the display; saves the sweep as either.
  void LoadTracks(const QString& fileName);
  void SaveTracks(const QString& fileName);
  void SaveImage(const QString& fileName);

  // Runs `action`, showing any error in the standard error box (the event boundary).
  void Guard(const std::function<void()>& action);

protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  TSession& S() const { return *session_; }
  void BuildWindow();
  void BuildToolColumn(QWidget* column);
  void FormCreate();
  void UpdateControls();
  void SetCheckBoxes(bool swr, bool r, bool x, bool limit);
  void ApplyCurveVisibility();
  void ShowJobError(const TJobResult& result);

  // Handlers
  void btnOpenCloseClick();
  void BitBtn2Click();
  void btnRunClick();
  void btnStopClick();
  void btnCalibClick();
  void Open1Click();
  void New1Click();
  void btnMeasureClick();
  void btnSetupClick();
  void BitBtn9Click();
  void cbSWRClick();
  void cbSWRLimitClick();
  void GraphMMouseMove(QPoint pos);
  void SaveImageClick();
  void SaveTracksClick();
  void LoadTracksClick();

  // Sweep
  void StartSweep();
  void SweepEnded(const TJobResult& result);

  std::unique_ptr<TSession> session_;
  std::unique_ptr<TDemoPanel> demoPanel_; // a window of its own, not a child
  TRangePanel* range_ = nullptr;
  std::unique_ptr<TImpedanceView> view_;
  QPointer<TMeasureForm> measure_; // the spot window while open
  bool CBLock = false;
  bool closing_ = false;  // the window closes once the running job has ended
  bool sweeping_ = false; // the wait cursor is shown

  // Controls (object names as the users' documentation calls them)
  TPortList* ComComboBox1 = nullptr;
  QPushButton* btnOpenClose = nullptr;
  QPushButton* btnFreqRange = nullptr;
  QPushButton* btnRun = nullptr;
  QPushButton* btnStop = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QPushButton* btnMeasure = nullptr;
  QPushButton* btnCalib = nullptr;
  QMenu* CalibPopupMenu = nullptr;
  QPushButton* btnSetup = nullptr;
  QPushButton* BitBtn9 = nullptr;
  QCheckBox* cbSWRLimit = nullptr;
  QCheckBox* cbSWR = nullptr;
  QCheckBox* cbRVal = nullptr;
  QCheckBox* cbXVal = nullptr;
  QLabel* lbCurPos = nullptr;
  TGraphM* GraphM = nullptr;
  std::vector<QWidget*> fileTools_; // the sweep owns the measured data until it ends
  QShortcut* escShortcut_ = nullptr;
};

} // namespace rf::ohmfinch
