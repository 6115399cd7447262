#pragma once
// TMainForm: the sweeper program's main window. It owns the serial link, the device state
// (model, limits, VNA head), the detector calibration, the OSL calibration in use, the graph
// with all tracks and the user's settings, and runs the sweeps (mainform_sweep.cpp), the
// readouts and the filter report (mainform_readout.cpp).
//
// One command sequence at a time: while a sweep, a repeat run or a connect talks to the
// device, every other control that would send commands is disabled (the busy guard), and a
// single sweep can be aborted with Esc or the "Stop" button.

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "graphm.h"
#include "kiv/kivcal.h"
#include "kiv/kivdevice.h"
#include "seriallink.h"
#include "simports.h"
#include "vna/cplxmath.h"
#include "vna/vnacal.h"
#include "vna/vnaproto.h"
#include "vna/vnautils.h"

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

namespace rf {

class TfrmTracks;
class TRepThread;

// The last VNA sweep: range, step and the corrected impedance of every point.
struct TMeasuredData {
  int32_t range_start = 0;
  int32_t range_stop = 0;
  int32_t range_points = 0;
  int32_t step = 0;
  std::vector<TRectComplex> RX;
};

// Colour of palette entry i (i modulo 12) as red + 256 green + 65536 blue.
TColor PaletteColor(int index);

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  // `programPath` names the program's files by replacing its extension (".ini", ".trk",
  // ".cfg"); empty: the executable's files (see programfiles.h).
  explicit TMainForm(const QString& programPath = QString(), QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- Device state and settings ---------------------------------------------------------
  SerialLink Link;
  // Options of the built-in simulator when the port is a "sim:" name (demo, tests).
  sim::SimOptions SimOptions;
  TKivDevice Dev;
  TVNAState VnaState;
  TImpedanceSettings Impedance;
  TCalibrationData CbData;
  TVNACalibrationData CurrentCalibration;
  QString CbFileName; // OSL calibration file in use
  TMeasuredData MeasuredData;
  bool VNA_Enabled = false;

  QString ProgramPath;
  QString SettingsFile;
  QString DefaultTrackSaveFile;

  TKivMode det_mode = mdNarrow;
  int32_t det_freq = 0;
  TVFOMode vfo_mode = vmFixed;
  int32_t vfo_freq = 0;
  bool vfo_on = false;
  int32_t vfo_aux_freq = 0;
  int32_t vfo_af_freq = 0;
  TWaveForm vfo_af_waveform = wfSin;
  int32_t range_start = 1000000;
  int32_t range_stop = 30000000;
  int32_t range_points = 100;
  int32_t track_limit = 4;
  bool WideSrcSin = false;

  // Shows an error text; the default opens a message box. Tests record the texts instead.
  std::function<void(const QString&)> OnError;

  // ---- Operations (the buttons call these) -----------------------------------------------
  void ReadSettings();
  void WriteSettings();
  void ConnectOrDisconnect(); // BitBtn1
  bool IsConnected() const { return Link.IsOpen(); }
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
  void StopRepeat();
  bool RepeatRunning() const { return RepThread != nullptr; }
  void AbortSweep(); // Esc / Stop during a single sweep
  bool Busy() const { return busy_ > 0; }

  void ShowSpotMeasure(); // "VNA": the spot measurement window, modal
  void FilterParameters();
  void UpdateToolsMenu(); // "Filter parameters" only for level tracks
  void UpdateReadout(QPoint pos);
  QString MarkerText(int index) const;

  // Lowest and highest frequency of the current detector mode, Hz.
  int32_t ModeMinFreq() const;
  int32_t ModeMaxFreq() const;
  QString DetectorCaption() const;
  QString RangeCaption() const;
  // Captions of the range, detector and track-limit buttons from the fields.
  void UpdateCaptions();

  // Thousands separator of the "#,##0" readouts (the user's locale; tests fix it).
  std::string ThousandsSep;

  // ---- Controls (objectName as named here) ----------------------------------------------
  QComboBox* ComComboBox1 = nullptr;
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

  QFrame* pnFreqEdit = nullptr;
  QLabel* lbFreqEdit = nullptr;
  QLineEdit* FreqEdit = nullptr; // the edit the overlay is attached to

  TfrmTracks* frmTracks = nullptr;

  // Frequency-edit overlay arithmetic (also used by its mouse handlers).
  static QString FreqEditText(const QString& editText);
  // Digit weight of character column `col` of the overlay label, 0 for a dot or outside.
  static int64_t FreqEditWeight(int col);

signals:
  void SweepFinished(); // after every single sweep, Details or repeat stop

protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  friend class TRepThread;
  friend class BusyScope;
  void BuildLayout();
  void BuildTopRow(QWidget* top);
  void BuildGraphArea(QWidget* area);
  void BuildDetectorPanel();
  void BuildRangePanel();
  void BuildStatBox();
  void BuildFreqOverlay();
  void ConnectSignals();
  void ConnectGraphButtons();
  void Connect();
  void Disconnect();
  void ApplyModelControls();
  void ShowDetectorPanel();
  void ShowRangePanel();
  void UpdateDetFreqGroup();
  void UpdateControls(); // enabled states from connection, busy and repeat state
  void SwrToggled();
  void FreqWheel(QPoint pos, int delta);
  void FreqDoubleClick(QPoint pos);
  void SetFreqEditValue(int64_t value);

  // Sweep engine (mainform_sweep.cpp).
  struct SweepParams {
    int32_t start = 0, stop = 0, step = 1, count = 1;
  };
  static SweepParams MakeParams(int32_t start, int32_t stop, int32_t points);
  bool AfSweep() const;
  bool ZMode() const;
  void CheckRange() const;
  void CommonPreparation();
  void SetKivMode();
  void SetKivModeOn(ILineLink& link, TKivMode mode);
  void Measure();
  void MeasureLevels(const SweepParams& p, bool details);
  void MeasureVNA(const SweepParams& p);
  void SweepOff();
  double LevelOf(TKivMode mode, int32_t f, int32_t raw, bool repeat) const;
  void PumpEvents();
  void CheckAbort() const; // throws AbortError after Esc/Stop
  void AfterSweep();       // emits SweepFinished
  // Runs a handler: errors go to OnError; an abort by the user is silent.
  void Guard(const std::function<void()>& fn);
  void LightenOldVnaTracks(int newFirst);
  void FadeOldTracks(int newIndex);
  void TrimTracks(int keep);

  int busy_ = 0;
  bool abortAsked_ = false; // Esc/Stop during the current command sequence
  bool closeAsked_ = false;
  bool swrConverted_ = false; // state of "Convert to SWR" when the sweep started
  qint64 lastPump_ = 0;
  std::unique_ptr<TRepThread> RepThread;
};

// Marks the window busy for one command sequence (see the busy guard above).
class BusyScope {
public:
  explicit BusyScope(TMainForm& f);
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

private:
  TMainForm& f_;
};

} // namespace rf
