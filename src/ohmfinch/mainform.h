#pragma once
// Ohmfinch's main window: port, identification, settings, calibration in use, sweep range and
// the graph on which the impedance sweep is drawn (SWR on the left axis, R and X on the right).
//
// One command sequence at a time: while a sweep or the opening of the port talks to the
// device, every other action that would talk to it is disabled (the busy guard); a sweep can
// be stopped with Esc or the Stop button, and closing the window during a sweep stops it first.

#include <QComboBox>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "analysis/matching.h"
#include "prompts.h"
#include "seriallink.h"
#include "text/numtext.h"
#include "vna/vnacal.h"
#include "vna/vnadata.h"
#include "vna/vnaproto.h"
#include "vna/vnautils.h"

class QCheckBox;
class QDockWidget;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QShortcut;
class QToolButton;
class QWidget;

namespace rf {

class TGraphM;

// How the program was started and where it keeps its files.
struct TOhmfinchOptions {
  QString settingsPath; // ".ini" settings
  QString bandsPath;    // ".bands.dat" band list
  QString programDir;   // where the file dialogs start
  bool kivBaud = false; // first argument exactly "kiv": the port runs at 9600 baud
  bool demo = false;    // "--demo": the built-in simulator with its device panel

  // From the command line (without the program name) and the program-file locations.
  static TOhmfinchOptions FromArguments(const QStringList& args);
};

// The port list: real ports first, then the simulators; re-read whenever it drops down.
class TPortComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TPortComboBox(QWidget* parent = nullptr);
  void Refresh();
  void showPopup() override;
};

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainForm(const TOhmfinchOptions& options, QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- State (read by tests and the secondary windows) --------------------------------------
  int32_t range_start = 1000; // kHz
  int32_t range_stop = 30000; // kHz
  int32_t range_points = 100; // intervals: a sweep has range_points + 1 points
  TMeasuredData MeasuredData; // the last sweep
  bool ApplyMatch = false;    // the Match window shows the network applied
  TMatchNetwork MatchNetwork; // the matching network the display applies

  TImpedanceSettings& Impedance() { return impedance_; }
  TVNACalibrationData& CurrentCalibration() { return calibration_; }
  const QString& CbFileName() const { return cbFileName_; }
  const TVNAState& VnaState() const { return vnaState_; }
  SerialLink& Link() { return link_; }
  TGraphM* Graph() const { return GraphM; }
  text::IniFile& Settings() { return ini_; }
  TPrompts& Prompts() { return prompts_; }
  const TOhmfinchOptions& Options() const { return options_; }
  qint32 Baud() const { return options_.kivBaud ? 9600 : SerialLink::kDefaultBaud; }
  bool Busy() const { return busy_; }

  // ---- Operations ------------------------------------------------------------------------------
  void NeedCalibration() const; // throws when no calibration file is selected
  void SaveSettings();
  void UpdateCalibInfo();
  void UpdateRangeCaption();
  void ShowFreqEditor(QLineEdit* edit);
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
  // Value of the digit editor's label after a wheel step (+1 / -1) or double-click at
  // character position pos; returns false where the position has no digit.
  bool DigitWheel(int pos, int direction);
  bool DigitDoubleClick(int pos);

  // Runs `action`, showing any error in the standard error box (the event boundary).
  void Guard(const std::function<void()>& action);

protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void BuildWindow();
  void BuildToolColumn(QWidget* column);
  void BuildRangePanel();
  void BuildFreqEditor();
  void BuildDemoPanel();
  void FormCreate();
  void ReadSettings();
  void UpdateControls();
  void SetCheckBoxes(bool swr, bool r, bool x, bool limit);
  void ApplyCurveVisibility();

  // Handlers
  void btnOpenCloseClick();
  void btnFreqRangeClick();
  void btnFreqRangeOKClick();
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
  void Sweep();
  void OnPoint(int i, const TVNAData& reading, bool needClear, int32_t start, int32_t step);
  int NearestDataIndex(double freqHz) const;
  TRectComplex DisplayedZ(int index) const; // data, through the network when applied
  int32_t LabelValue() const;
  void SetEditorValue(int32_t value);
  int CharPos(int x) const;

  TOhmfinchOptions options_;
  TPrompts prompts_ = TPrompts::Standard();
  text::IniFile ini_;
  SerialLink link_;
  TVNAState vnaState_;
  TImpedanceSettings impedance_;
  TVNACalibrationData calibration_;
  QString cbFileName_;
  QLineEdit* FreqEdit = nullptr; // the range edit served by the digit editor
  bool CBLock = false;
  bool busy_ = false;
  bool closePending_ = false; // the window was closed during a sweep

  // Controls (object names as the users' documentation calls them)
  TPortComboBox* ComComboBox1 = nullptr;
  QPushButton* btnOpenClose = nullptr;
  QPushButton* btnFreqRange = nullptr;
  QGroupBox* gbFreqRange = nullptr;
  QLineEdit* edStartFreq = nullptr;
  QLineEdit* edStopFreq = nullptr;
  QLineEdit* edPoints = nullptr;
  QToolButton* btnFreqRangeOK = nullptr;
  QToolButton* SpeedButton9 = nullptr;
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
  QWidget* pnFreqEdit = nullptr;
  QLabel* lbFreqEdit = nullptr;
  std::vector<QWidget*> dialogTools_; // open modal dialogs: not while a sweep reads points
  QShortcut* escShortcut_ = nullptr;
  QDockWidget* demoPanel_ = nullptr;
};

} // namespace rf
