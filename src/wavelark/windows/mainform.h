#pragma once
// TMainForm: the sweeper program's main window. It owns the session (link, job runner, device
// state, calibrations, settings), the graph with all tracks and the sweep engine, whose
// operations its buttons start (mainform_sweep.cpp); it shows the readouts and the filter
// report (mainform_readout.cpp). The other windows are classes of their own that it opens.
//
// One command sequence at a time: while a job of the runner (a connect, a sweep, a repeat
// run) or the spot window talks to the device, every other control that would send commands
// is disabled (the busy guard reads the runner), and Esc or "Stop" aborts the running job.

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "freqdigitedit.h"
#include "graphm.h"
#include "portlist.h"
#include "jobrunner.h"
#include "session.h"
#include "sweepengine.h"
#include "text/numtext.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QWidget;

namespace rf::wavelark {

class TfrmTracks;

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  // `programPath` names the program's files by replacing its extension (".ini", ".trk",
  // ".cfg"); empty: the executable's files (see programfiles.h).
  explicit TMainForm(const QString& programPath = QString(), QWidget* parent = nullptr);
  ~TMainForm() override;

  TSession& Session() { return *session_; }
  const TSession& Session() const { return *session_; }
  TJobRunner& Runner() { return session_->Runner; }
  TSweepEngine& Engine() { return *engine_; }

  // Shows an error text (also every failing job's); the default opens a message box. Tests
  // record the texts instead.
  std::function<void(const QString&)> OnError;

  // ---- Operations (the buttons call these) -----------------------------------------------
  void ReadSettings();
  void WriteSettings();
  // BitBtn1. Starts the connect or disconnect job; `then` runs on this thread after a
  // connect that succeeded.
  void ConnectOrDisconnect(std::function<void()> then = {});
  // The two jobs without the busy guard, for a chain of jobs (the demo's reconnect): `then`
  // runs after a connect that succeeded, or after the port has closed.
  void Connect(std::function<void()> then = {});
  void Disconnect(std::function<void()> then = {});
  bool IsConnected() const { return session_->Link.IsOpen(); }
  void SetPortName(const QString& name);
  QString PortName() const;

  void SaveTracks(const QString& fileName);
  void LoadTracks(const QString& fileName); // nothing when the file does not exist
  void SaveImage(const QString& fileName);  // JPEG, or PNG for a name ending in ".png"

  void DetectorOK();  // btnDetOK
  void FreqRangeOK(); // btnFreqRangeOK
  void ViewToRange(); // BitBtn2

  void Run();     // BitBtn3
  void New();     // BitBtn4
  void Details(); // BitBtn5
  void KeepLast();
  void Clear();
  void AddGraph();
  void UpdateTracks();
  void StartRepeat();
  void StopRepeat(); // asks the repeat run to end; it ends after its round's abort path
  bool RepeatRunning() const { return session_->Runner.Repeating(); }
  void AbortSweep(); // Esc / Stop: aborts the running job (a repeat run ends by its button)
  bool Busy() const { return session_->Runner.Busy() || spotOpen_; }

  void ShowSpotMeasure(); // "VNA": the spot measurement window, modal
  void FilterParameters();
  void UpdateToolsMenu(); // "Filter parameters" only for level tracks
  void UpdateReadout(QPoint pos);
  QString MarkerText(int index) const;

  QString DetectorCaption() const;
  QString RangeCaption() const;
  // Captions of the range, detector and track-limit buttons from the fields.
  void UpdateCaptions();

  // Thousands separator of the "#,##0" readouts (the user's locale; tests fix it).
  std::string ThousandsSep;

  // ---- Controls (objectName as named here) ----------------------------------------------
  TPortList* ComComboBox1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* btnDetector = nullptr;
  QPushButton* btnFreqRange = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QPushButton* BitBtn3 = nullptr; // Run
  QPushButton* BitBtn4 = nullptr; // New
  QPushButton* btnKeepLast = nullptr;
  QPushButton* btnClear = nullptr;
  QPushButton* btnClearMarks = nullptr;
  QPushButton* BitBtn2 = nullptr; // View to range
  QPushButton* BitBtn5 = nullptr; // Details
  QPushButton* btnTools = nullptr;
  QPushButton* btnStop = nullptr; // aborts a single sweep
  QPushButton* btnStartStop = nullptr;
  QPushButton* btnPause = nullptr;
  QPushButton* btnTrackLimit = nullptr;
  QPushButton* btnVNA = nullptr; // spot measurement window
  QPushButton* btnAbout = nullptr;
  QLabel* lbCurPos = nullptr;
  TGraphM* GraphM = nullptr;
  QToolButton* btnNavigator = nullptr;
  QToolButton* btnZoom100 = nullptr;
  QToolButton* btnZoomAuto = nullptr;
  QToolButton* btnEditTracks = nullptr;
  QToolButton* btnSaveImage = nullptr;
  QToolButton* btnSaveTracks = nullptr;
  QToolButton* btnLoadTracks = nullptr;
  QMenu* pmTrackLimit = nullptr;
  QMenu* pmTools = nullptr;
  QAction* miFilterParameters = nullptr;

  QGroupBox* gbDetector = nullptr;
  QRadioButton* rbDetAF = nullptr;
  QRadioButton* rbDetWide = nullptr;
  QRadioButton* rbDetNarrow = nullptr;
  QRadioButton* rbDetNarrowHiZ = nullptr;
  QRadioButton* rbDetVNA = nullptr;
  QGroupBox* gbDetFreq = nullptr;
  QRadioButton* rbSameFreq = nullptr;
  QRadioButton* rbConstFreq = nullptr;
  QLineEdit* edDetFreq = nullptr;
  QCheckBox* cbSWR = nullptr;
  QCheckBox* cbZMeasure = nullptr;
  QPushButton* btnDetOK = nullptr;
  QPushButton* btnDetCancel = nullptr;

  QGroupBox* gbFreqRange = nullptr;
  QLineEdit* edStartFreq = nullptr;
  QLineEdit* edStopFreq = nullptr;
  QLineEdit* edPoints = nullptr;
  QCheckBox* cbAtt = nullptr;
  QPushButton* btnFreqRangeOK = nullptr;
  QPushButton* btnFreqRangeCancel = nullptr;

  QGroupBox* gbStat = nullptr;
  QLabel* lbStat = nullptr;
  QPushButton* btnStatClose = nullptr;

  TFreqDigitEdit* pnFreqEdit = nullptr; // the digit editor of the range panel's frequencies
  QLabel* lbFreqEdit = nullptr;

  TfrmTracks* frmTracks = nullptr;

signals:
  void SweepFinished(); // after every single sweep, Details or repeat run has ended

protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  void BuildLayout();
  void BuildTopRow(QWidget* top);
  void BuildGraphArea(QWidget* area);
  void BuildDetectorPanel();
  void BuildRangePanel();
  void BuildStatBox();
  void BuildFreqOverlay();
  void ConnectSignals();
  void ConnectGraphButtons();
  void ConnectRunner();
  void CreateEngine();
  void ApplyModelControls();
  void ShowDetectorPanel();
  void ShowRangePanel();
  void UpdateDetFreqGroup();
  void UpdateControls(); // enabled states from connection, busy and repeat state
  void SwrToggled();

  // Runs a handler: errors go to OnError; an abort by the user is silent.
  void Guard(const std::function<void()>& fn);
  void FinishClose();

  std::unique_ptr<TSession> session_;
  std::unique_ptr<TSweepEngine> engine_;
  bool spotOpen_ = false;     // the spot window has the link
  QPointer<QDialog> spotForm_;
  std::unique_ptr<text::IniFile> spotIni_; // the settings the spot window writes its list to
  bool closing_ = false;      // a close waits for the running job to end
  bool closeStarted_ = false; // the closing disconnect has been started
  bool closeReady_ = false;   // everything is off: the next close goes through
};

} // namespace rf::wavelark
