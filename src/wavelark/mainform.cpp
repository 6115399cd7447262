// TMainForm: construction, settings, connection, the detector and range panels, the
// frequency-edit overlay and the track and picture files. Sweeps are in mainform_sweep.cpp,
// readouts in mainform_readout.cpp, the window's widgets in mainform_layout.cpp.
#include "mainform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include "base/errors.h"
#include "graph/tracktext.h"
#include "kiv/kivproto.h"
#include "programfiles.h"
#include "repthread.h"
#include "text/numtext.h"
#include "tracksform.h"

namespace rf {

namespace {

constexpr const char* kSection = "Settings";

std::string Std(const QString& s) {
  return s.toStdString();
}

// Swaps the file's suffix for ext and keeps the folder: "/opt/kiv/kiv.exe" gives
// "/opt/kiv/kiv.ini", and a name without a suffix such as "/out/wavelark-demo" gains one,
// "/out/wavelark-demo.ini".
QString ReplaceExtension(const QString& path, const QString& ext) {
  const QFileInfo fi(path);
  const QString dir = fi.path();
  // completeBaseName drops everything after the first dot, so "a.tar.gz" with ".trk" becomes
  // "a.trk".
  const QString base = fi.completeSuffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
  // A bare name like "kiv.exe" has the path "." and stays bare ("kiv.ini"); only an explicit
  // "./kiv.exe" keeps its "./" prefix.
  return (dir == "." && !path.startsWith("./") ? QString() : dir + "/") + base + ext;
}

// Waits while the window keeps painting and handling input.
void WaitMs(int ms) {
  // The nested loop dispatches events for ms milliseconds, so handlers such as closeEvent or Esc
  // can run re-entrantly during any caller's wait.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

int32_t ParseInt(const QString& s) {
  return text::StrToInt(Std(s));
}

} // namespace

TColor PaletteColor(int index) {
  static constexpr TColor kPalette[12] = {
      255,                     // red
      255 * 65536,             // blue
      128 * 256,               // green
      0,                       // black
      128 * 256 + 128 * 65536, // teal
      128 + 128 * 65536,       // purple
      128,                     // maroon
      128 + 128 * 256,         // olive
      128 * 65536,             // navy
      255 * 256,               // lime
      255 + 255 * 65536,       // fuchsia
      255 * 256 + 255 * 65536, // aqua
  };
  // The double modulo also maps negative indices: index -1 gives ((-1 % 12) + 12) % 12 = 11
  // (aqua), and index 13 gives 1 (blue).
  return kPalette[((index % 12) + 12) % 12];
}

BusyScope::BusyScope(TMainForm& f) : f_(f) {
  // Only the outermost scope clears abortAsked_, so an Esc from an earlier sequence cannot abort a
  // new one, while a nested scope keeps an abort already asked.
  if (f_.busy_++ == 0)
    f_.abortAsked_ = false;
  f_.UpdateControls();
}

BusyScope::~BusyScope() {
  // The controls are refreshed after each change of the count, so UpdateControls always sees the
  // current busy state.
  --f_.busy_;
  f_.UpdateControls();
  // A close asked while the device was busy happens once the command sequence has ended.
  if (f_.busy_ == 0 && f_.closeAsked_) {
    f_.closeAsked_ = false;
    // The close is queued instead of called here, so it runs from the event loop after the
    // unwinding sequence has returned, when Busy() is false and closeEvent can go ahead.
    QTimer::singleShot(0, &f_, &QWidget::close);
  }
}

TMainForm::TMainForm(const QString& programPath, QWidget* parent) : QMainWindow(parent) {
  // The settings and default track files take their names from ProgramPath: "/out/wavelark-demo"
  // gives "/out/wavelark-demo.ini" and "/out/wavelark-demo.trk".
  ProgramPath = programPath.isEmpty() ? ProgramFilePath(QString()) : programPath;
  SettingsFile = ReplaceExtension(ProgramPath, ".ini");
  DefaultTrackSaveFile = ReplaceExtension(ProgramPath, ".trk");
  ThousandsSep = Std(QLocale().groupSeparator());
  // Default error display; RunHeadlessDemo replaces it to collect messages instead.
  OnError = [this](const QString& msg) { QMessageBox::critical(this, windowTitle(), msg); };
  setObjectName("MainForm");
  setWindowTitle("Tavrin Kiv-VNA");

  BuildLayout();
  ConnectSignals();

  frmTracks = new TfrmTracks(this);

  try {
    ReadSettings();
  } catch (const std::exception& e) {
    // A damaged settings file must not keep the program from starting: defaults stay.
    QTimer::singleShot(0, this, [this, msg = QString::fromStdString(e.what())] { OnError(msg); });
  }
  try {
    // Tracks load after the settings, so a range stored in the track file replaces the one read
    // from the settings file.
    LoadTracks(DefaultTrackSaveFile);
  } catch (const std::exception& e) {
    QTimer::singleShot(0, this, [this, msg = QString::fromStdString(e.what())] { OnError(msg); });
  }
  UpdateCaptions();
  PageControl1->setCurrentIndex(0);
  UpdateControls();
}

TMainForm::~TMainForm() {
  if (RepThread) {
    // The worker may be waiting for this thread to run its track changes: keep serving them.
    RepThread->RequestStop();
    while (!RepThread->wait(10))
      QCoreApplication::processEvents();
    RepThread.reset();
  }
  if (GraphM)
    GraphM->OnMarkerGetText = nullptr;
}

// AbortError is caught first so a user stop never reaches OnError; other std::exception errors go
// to OnError when one is set, and other exception types pass through.
void TMainForm::Guard(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const AbortError&) {
    // The user stopped it; nothing to report.
  } catch (const std::exception& e) {
    if (OnError)
      OnError(QString::fromStdString(e.what()));
  }
}

// ---- Settings -------------------------------------------------------------------------------

void TMainForm::ReadSettings() {
  const text::IniFile ini(Std(SettingsFile));
  int dm = ini.ReadInteger(kSection, "det_mode", 0);
  // Only the stored values 0 to 2 are taken; any other value gives mdNarrow.
  det_mode = dm >= 0 && dm < 3 ? static_cast<TKivMode>(dm) : mdNarrow; // VNA mode needs a device
  WideSrcSin = ini.ReadBool(kSection, "sin_src", false);
  det_freq = ini.ReadInteger(kSection, "det_freq", 0);
  const int vm = ini.ReadInteger(kSection, "vfo_mode", 1);
  // Values 1 to 3 are taken; 0 or anything out of range gives vmFixed.
  vfo_mode = vm > 0 && vm <= 3 ? static_cast<TVFOMode>(vm) : vmFixed;
  vfo_freq = ini.ReadInteger(kSection, "vfo_freq", 0);
  vfo_aux_freq = ini.ReadInteger(kSection, "vfo_aux_freq", 0);
  vfo_af_freq = ini.ReadInteger(kSection, "vfo_af_freq", 0);
  const int wf = ini.ReadInteger(kSection, "vfo_af_waveform", 0);
  vfo_af_waveform = wf >= 0 && wf <= 3 ? static_cast<TWaveForm>(wf) : wfSin;
  range_start = ini.ReadInteger(kSection, "range_start", 1000000);
  range_stop = ini.ReadInteger(kSection, "range_stop", 30000000);
  range_points = ini.ReadInteger(kSection, "range_points", 100);
  track_limit = ini.ReadInteger(kSection, "track_limit", 4);
  const QString port = QString::fromStdString(ini.ReadString(kSection, "port", ""));
  CbFileName = QString::fromStdString(ini.ReadString(kSection, "vna_calibration", ""));
  // A reversed range is repaired by moving the start just below the stop: start 30,000,000 with
  // stop 1,000,000 gives start 999,999.
  if (range_stop < range_start)
    range_start = range_stop - 1;
  // An empty stored port leaves the port list as it was built.
  if (!port.isEmpty())
    SetPortName(port);
}

void TMainForm::WriteSettings() {
  text::IniFile ini(Std(SettingsFile)); // other sections of the file stay as they are
  ini.WriteInteger(kSection, "det_mode", det_mode);
  ini.WriteBool(kSection, "sin_src", WideSrcSin);
  ini.WriteInteger(kSection, "det_freq", det_freq);
  ini.WriteInteger(kSection, "vfo_mode", vfo_mode);
  ini.WriteInteger(kSection, "vfo_freq", vfo_freq);
  ini.WriteInteger(kSection, "vfo_aux_freq", vfo_aux_freq);
  ini.WriteInteger(kSection, "vfo_af_freq", vfo_af_freq);
  ini.WriteInteger(kSection, "vfo_af_waveform", vfo_af_waveform);
  ini.WriteInteger(kSection, "range_start", range_start);
  ini.WriteInteger(kSection, "range_stop", range_stop);
  ini.WriteInteger(kSection, "range_points", range_points);
  ini.WriteInteger(kSection, "track_limit", track_limit);
  // The port is stored as the combo box's current text, the one SetPortName selects.
  ini.WriteString(kSection, "port", Std(PortName()));
  ini.WriteString(kSection, "vna_calibration", Std(CbFileName));
  ini.Save();
}

void TMainForm::SetPortName(const QString& name) {
  // An unknown name is added at the top, so a saved port or a simulator name can be selected even
  // when it is not listed.
  if (ComComboBox1->findText(name) < 0)
    ComComboBox1->insertItem(0, name);
  ComComboBox1->setCurrentIndex(ComComboBox1->findText(name));
}

QString TMainForm::PortName() const {
  return ComComboBox1->currentText();
}

// ---- Connection -----------------------------------------------------------------------------

void TMainForm::ConnectOrDisconnect() {
  // While a command sequence or a repeat run uses the port, the button does nothing.
  if (Busy() || RepeatRunning())
    return;
  if (Link.IsOpen())
    Disconnect();
  else
    Connect();
}

void TMainForm::Connect() {
  // The busy scope covers the whole handshake, so the command-sending controls stay disabled until
  // Connect returns or throws.
  BusyScope busy(*this);
  simports::OpenPort(Link, PortName(), SerialLink::kDefaultBaud, SimOptions);
  UpdateControls();
  WaitMs(200);
  // The button offers closing before identification, so when the version query or identification
  // throws, the already open port can still be closed from it.
  BitBtn1->setText("Close");
  // VNA stays off unless the identified device reports a VNA head.
  VNA_Enabled = false;
  const std::string reply = KivGetVersion(Link);
  IdentifyKiv(Link, Dev, reply);
  VNA_Enabled = Dev.HasVNA;
  setWindowTitle("Tavrin Kiv-VNA [Firmware " + QString::fromStdString(reply) + "]");
  LoadCalibrationForDevice(CbData, Std(ProgramPath), Dev);
  if (VNA_Enabled) {
    VnaState.UseQSweep = true;
    // The VNA state keeps its limits in kHz: 1,000,000 Hz becomes 1000.
    VnaState.VNAMinFreq = Dev.VNAMinFreqHz / 1000;
    VnaState.VNAMaxFreq = Dev.VNAMaxFreqHz / 1000;
    // A stored calibration file that no longer exists has its name cleared, so the WriteSettings
    // below stores an empty name.
    if (!CbFileName.isEmpty() && QFileInfo(CbFileName).isFile())
      CurrentCalibration.LoadFromFile(Std(CbFileName));
    else
      CbFileName.clear();
  }
  // The crystal frequency is sent only when the calibration holds one and the version reply does
  // not contain "3.".
  if (CbData.XTalFreq > 0 && reply.find("3.") == std::string::npos)
    KivSetXTal(Link, CbData.XTalFreq);
  // The output starts switched off; the settings are then saved with the open port, and the
  // model-dependent controls follow the identified device.
  KivSetVFO(Link, vmOff, 0);
  WriteSettings();
  ApplyModelControls();
}

void TMainForm::Disconnect() {
  BusyScope busy(*this);
  try {
    KivSetVFO(Link, vmOff, 0);
    KivOff(Link);
    // The port drops what it has not written yet when it closes: let "o" go out first.
    WaitMs(100);
  } catch (...) {
    // A port that failed (device unplugged) must still be closable.
    Link.ClosePort();
    BitBtn1->setText("Open");
    throw;
  }
  Link.ClosePort();
  BitBtn1->setText("Open");
}

void TMainForm::ApplyModelControls() {
  const int m = Dev.KivModel;
  // Models 1 and 4 force the narrow detector and lose the wide and high-impedance choices.
  const bool basic = m == 1 || m == 4;
  if (basic)
    rbDetNarrow->setChecked(true);
  rbDetWide->setEnabled(!basic);
  rbDetNarrowHiZ->setEnabled(!basic);
  // The attenuator and impedance boxes are unchecked before their visibility changes, so a box
  // hidden on other models never stays checked; the range group grows by 20 pixels when cbAtt
  // shows.
  cbAtt->setChecked(false);
  cbAtt->setVisible(m == 2);
  gbFreqRange->setFixedHeight(m == 2 ? 158 : 138);
  cbZMeasure->setChecked(false);
  cbZMeasure->setVisible(m == 2);
  cbSWR->setVisible(!VNA_Enabled);
  rbDetVNA->setEnabled(VNA_Enabled);
  UpdateControls(); // "VNA" with the head only
  // The AF detector is offered on model 3 only, matching the 10 Hz to 5 MHz limits in ModeMinFreq
  // and ModeMaxFreq.
  rbDetAF->setEnabled(m == 3);
}

// ---- Detector panel -------------------------------------------------------------------------

void TMainForm::ShowDetectorPanel() {
  // A second press hides the panel; opening it hides the range panel, so only one of the two
  // popups shows.
  if (gbDetector->isVisible()) {
    gbDetector->hide();
    return;
  }
  gbFreqRange->hide();
  // Placed just below the button, in central-widget coordinates.
  const QPoint at = btnDetector->mapTo(centralWidget(), QPoint(0, btnDetector->height()));
  gbDetector->move(at);
  (det_freq == 0 ? rbSameFreq : rbConstFreq)->setChecked(true);
  edDetFreq->setText(QString::number(det_freq));
  switch (det_mode) {
  case mdNarrow:
    rbDetNarrow->setChecked(true);
    break;
  case mdNarrowHiZ:
    rbDetNarrowHiZ->setChecked(true);
    break;
  case mdWide:
    (WideSrcSin ? rbDetAF : rbDetWide)->setChecked(true);
    break;
  case mdVNA:
    rbDetVNA->setChecked(true);
    break;
  }
  UpdateDetFreqGroup();
  gbDetector->show();
  gbDetector->adjustSize();
  gbDetector->raise();
}

void TMainForm::UpdateDetFreqGroup() {
  // The detector-frequency group belongs to the two narrow modes only; its edit shows only for a
  // constant frequency.
  gbDetFreq->setVisible(rbDetNarrow->isChecked() || rbDetNarrowHiZ->isChecked());
  edDetFreq->setVisible(rbConstFreq->isChecked());
  gbDetector->adjustSize();
}

int32_t TMainForm::ModeMinFreq() const {
  // Example: model 3 in wide mode with WideSrcSin gives 10 Hz to 5,000,000 Hz; mdVNA without a VNA
  // falls through to the 100,000 Hz floor.
  if (VNA_Enabled && det_mode == mdVNA)
    return Dev.VNAMinFreqHz;
  if (Dev.KivModel == 3 && det_mode == mdWide && WideSrcSin)
    return 10;
  return 100000;
}

int32_t TMainForm::ModeMaxFreq() const {
  if (VNA_Enabled && det_mode == mdVNA)
    return Dev.VNAMaxFreqHz;
  if (Dev.KivModel == 3 && det_mode == mdWide && WideSrcSin)
    return 5000000;
  return Dev.MaxSweepFreq;
}

void TMainForm::DetectorOK() {
  // Zero is how the same-frequency choice is stored; ShowDetectorPanel and DetectorCaption read it
  // back the same way.
  const int32_t freq = rbSameFreq->isChecked() ? 0 : ParseInt(edDetFreq->text());
  det_freq = freq;
  if (rbDetNarrow->isChecked())
    det_mode = mdNarrow;
  else if (rbDetNarrowHiZ->isChecked())
    det_mode = mdNarrowHiZ;
  else if (rbDetVNA->isChecked())
    det_mode = mdVNA;
  else {
    det_mode = mdWide;
    WideSrcSin = rbDetAF->isChecked();
  }
  // The limits are taken after det_mode changes: switching to AF with 1 to 30 MHz gives 1,000,000
  // to 5,000,000, and with 6 to 30 MHz both ends become 5,000,000.
  range_start = std::clamp(range_start, ModeMinFreq(), ModeMaxFreq());
  range_stop = std::clamp(range_stop, ModeMinFreq(), ModeMaxFreq());
  if (range_stop < range_start)
    range_start = range_stop - 1;
  gbDetector->hide();
  UpdateCaptions();
  WriteSettings();
}

QString TMainForm::DetectorCaption() const {
  // With ThousandsSep "," a det_freq of 455000 gives " @ 455,000Hz"; the wide and VNA captions
  // never show it.
  const QString at =
      det_freq != 0
          ? " @ " + QString::fromStdString(text::FormatFloat("#,##0", det_freq, ThousandsSep)) +
                "Hz"
          : QString();
  switch (det_mode) {
  case mdNarrow:
    return "RF Narrow" + at;
  case mdNarrowHiZ:
    return "RF Narrow HiZ" + at;
  case mdWide:
    return WideSrcSin ? "AF Wide" : "RF Wide";
  case mdVNA:
    return "RF VNA";
  }
  return QString();
}

// ---- Range panel ----------------------------------------------------------------------------

void TMainForm::ShowRangePanel() {
  // A second press hides the panel, and opening it hides the detector panel.
  if (gbFreqRange->isVisible()) {
    gbFreqRange->hide();
    return;
  }
  gbDetector->hide();
  const QPoint at = btnFreqRange->mapTo(centralWidget(), QPoint(0, btnFreqRange->height()));
  gbFreqRange->move(at);
  edStartFreq->setText(QString::number(range_start));
  edStopFreq->setText(QString::number(range_stop));
  edPoints->setText(QString::number(range_points));
  gbFreqRange->show();
  gbFreqRange->raise();
  // The overlay is raised above the newly raised group, so it stays visible for a focused edit.
  pnFreqEdit->raise();
}

void TMainForm::FreqRangeOK() {
  // All three values are checked before any field changes, so a rejected entry throws Error and
  // leaves the range, the panel and the settings as they were.
  const int32_t start = ParseInt(edStartFreq->text());
  const int32_t stop = ParseInt(edStopFreq->text());
  const int32_t points = ParseInt(edPoints->text());
  if (start < ModeMinFreq())
    throw Error("Invalid start freq");
  if (stop > ModeMaxFreq())
    throw Error("Invalid stop freq");
  if (stop < start)
    throw Error("Invalid start/stop freq");
  // A start equal to the stop passes; only a positive point count is taken.
  if (points <= 0)
    throw Error("Invalid points count");
  range_start = start;
  range_stop = stop;
  range_points = points;
  gbFreqRange->hide();
  UpdateCaptions();
  WriteSettings();
}

QString TMainForm::RangeCaption() const {
  return QString::fromStdString(text::FormatFloat("#,##0", range_start, ThousandsSep) + " - " +
                                text::FormatFloat("#,##0", range_stop, ThousandsSep) + " Hz");
}

void TMainForm::ViewToRange() {
  // The visible axis limits are rounded half to even, e.g. 10,000,000.5 becomes 10,000,000; the
  // point count stays.
  range_start = static_cast<int32_t>(text::RoundHalfEven(GraphM->scMinX));
  range_stop = static_cast<int32_t>(text::RoundHalfEven(GraphM->scMaxX));
  edStartFreq->setText(QString::number(range_start));
  edStopFreq->setText(QString::number(range_stop));
  UpdateCaptions();
  WriteSettings();
}

void TMainForm::UpdateCaptions() {
  btnFreqRange->setText(RangeCaption());
  btnDetector->setText(DetectorCaption());
  btnTrackLimit->setText("Tracks limit = " + QString::number(track_limit));
}

// ---- Frequency-edit overlay -----------------------------------------------------------------

QString TMainForm::FreqEditText(const QString& editText) {
  int32_t v = 0;
  // Non-numeric or negative text shows as zero in the overlay.
  if (!text::TryStrToInt(Std(editText), v) || v < 0)
    v = 0;
  return QString::fromStdString(text::ZeroPadGroups(v, {3, 3, 3}));
}

int64_t TMainForm::FreqEditWeight(int col) {
  // Columns of the "ddd.ddd.ddd" label: positions 3 and 7 are dots with weight 0, and column 0
  // weighs 100,000,000 Hz.
  static constexpr int64_t kWeights[11] = {100000000, 10000000, 1000000, 0,  100000, 10000,
                                           1000,      0,        100,     10, 1};
  return col >= 0 && col < 11 ? kWeights[col] : 0;
}

void TMainForm::SetFreqEditValue(int64_t value) {
  // A step past either end of the current mode's range stops at that end.
  value = std::clamp<int64_t>(value, ModeMinFreq(), ModeMaxFreq());
  lbFreqEdit->setText(QString::fromStdString(text::ZeroPadGroups(value, {3, 3, 3})));
  if (FreqEdit)
    FreqEdit->setText(QString::number(value));
}

namespace {
int64_t LabelValue(const QString& label) {
  // The dots are removed, so "010.700.000" reads as 10700000; unreadable text counts as 0.
  QString digits = label;
  digits.remove('.');
  bool ok = false;
  const int64_t v = digits.toLongLong(&ok);
  return ok ? v : 0;
}
int LabelColumn(const QLabel* l, QPoint pos) {
  // The column comes from the width of '0', so the label is read as fixed-width digits; a zero
  // width gives -1 and so weight 0.
  const int w = l->fontMetrics().horizontalAdvance('0');
  const int textLeft = l->contentsRect().left();
  return w > 0 ? (pos.x() - textLeft) / w : -1;
}
} // namespace

void TMainForm::FreqWheel(QPoint pos, int delta) {
  const int64_t w = FreqEditWeight(LabelColumn(lbFreqEdit, pos));
  // Weight 0 covers the dots and any column outside the label.
  if (w == 0 || delta == 0)
    return;
  const int64_t v = LabelValue(lbFreqEdit->text());
  // Only the sign of delta counts: one wheel event on column 6 (weight 1000) moves 10,700,000 up
  // to 10,701,000.
  SetFreqEditValue(delta > 0 ? v + w : v - w);
}

void TMainForm::FreqDoubleClick(QPoint pos) {
  const int64_t w = FreqEditWeight(LabelColumn(lbFreqEdit, pos));
  if (w == 0)
    return;
  const int64_t v = LabelValue(lbFreqEdit->text());
  // Clears the digits right of the column: column 4 (100,000) on 10,723,456 gives 10,700,000.
  SetFreqEditValue(v / w * w);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edStartFreq || watched == edStopFreq) {
    auto* edit = static_cast<QLineEdit*>(watched);
    if (e->type() == QEvent::FocusIn) {
      // Focus attaches the overlay to this edit; while FreqEdit is null, the label's wheel and
      // double-click pass through to the base class.
      FreqEdit = edit;
      lbFreqEdit->setText(FreqEditText(edit->text()));
      const QPoint at = edit->mapTo(centralWidget(), QPoint(16, edit->height()));
      pnFreqEdit->adjustSize();
      pnFreqEdit->move(at);
      pnFreqEdit->show();
      pnFreqEdit->raise();
    } else if (e->type() == QEvent::FocusOut) {
      pnFreqEdit->hide();
      FreqEdit = nullptr;
    }
  } else if (watched == lbFreqEdit && FreqEdit) {
    if (e->type() == QEvent::Wheel) {
      auto* we = static_cast<QWheelEvent*>(e);
      FreqWheel(we->position().toPoint(), we->angleDelta().y());
      return true; // every wheel turn over the label is ours, also over a dot
    }
    if (e->type() == QEvent::MouseButtonDblClick) {
      FreqDoubleClick(static_cast<QMouseEvent*>(e)->position().toPoint());
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

// ---- Track and picture files ----------------------------------------------------------------

void TMainForm::SaveTracks(const QString& fileName) {
  // The header lines come first so LoadTracks finds Start, Stop and Points by key; the graph
  // appends its track lines after them.
  std::vector<std::string> lines{"Start=" + text::IntToStr(range_start),
                                 "Stop=" + text::IntToStr(range_stop),
                                 "Points=" + text::IntToStr(range_points)};
  GraphM->SaveToStrings(lines);
  text::WriteTextLines(Std(fileName), lines);
}

void TMainForm::LoadTracks(const QString& fileName) {
  if (!QFileInfo(fileName).isFile())
    return;
  const std::vector<std::string> lines = text::ReadTextLines(Std(fileName));
  // Everything is checked before the graph changes: a bad file keeps the user's tracks.
  const int32_t start = text::StrToInt(text::ValueOf(lines, "Start"));
  const int32_t stop = text::StrToInt(text::ValueOf(lines, "Stop"));
  const int32_t points = text::StrToInt(text::ValueOf(lines, "Points"));
  {
    std::vector<TGraphPoint> markers;
    TCurves scratch;
    // Parsing into throwaway markers and curves lets a bad file throw here, before the graph is
    // cleared.
    LoadTracksFromStrings(lines, markers, scratch);
  }
  GraphM->Curves().Clear();
  range_start = start;
  range_stop = stop;
  range_points = points;
  // The stored range becomes both the sweep range and the x scale of the graph.
  GraphM->SetScaleXY(100);
  GraphM->SetMinXValue(start);
  GraphM->SetMaxXValue(stop);
  GraphM->LoadFromStrings(lines);
  UpdateCaptions();
  UpdateTracks();
  bool right = false;
  // Any track on the right axis sets the y range to 0 to 10.
  for (int i = 0; i < GraphM->Curves().Count(); ++i)
    right = right || GraphM->Curves()[i]->Axis() == axRight;
  if (right) {
    GraphM->SetMinYValue(0);
    GraphM->SetMaxYValue(10);
  }
}

void TMainForm::SaveImage(const QString& fileName) {
  const QImage img = GraphM->DrawToBitmap();
  // Any name not ending in ".png" (in any case) is written as JPEG, whatever its extension.
  const bool png = fileName.endsWith(".png", Qt::CaseInsensitive);
  if (!img.save(fileName, png ? "PNG" : "JPG"))
    throw Error("Cannot create file \"" + Std(fileName) + "\".");
}

// ---- Window events --------------------------------------------------------------------------

void TMainForm::closeEvent(QCloseEvent* e) {
  if (Busy()) {
    // A sweep reads its lines in a nested event loop below us: end it first, close after.
    closeAsked_ = true;
    Link.Abort();
    e->ignore();
    return;
  }
  // Each step runs under Guard, so one failure is reported and the rest still run: settings, the
  // default track file, then the disconnect.
  if (RepeatRunning())
    Guard([this] { StopRepeat(); });
  Guard([this] { WriteSettings(); });
  Guard([this] { SaveTracks(DefaultTrackSaveFile); });
  if (Link.IsOpen())
    Guard([this] { Disconnect(); });
  if (frmTracks)
    frmTracks->hide();
  e->accept();
}

void TMainForm::keyPressEvent(QKeyEvent* e) {
  // Esc aborts only while busy; otherwise the key goes to the base window.
  if (e->key() == Qt::Key_Escape && Busy()) {
    AbortSweep();
    return;
  }
  QMainWindow::keyPressEvent(e);
}

void TMainForm::AfterSweep() { emit SweepFinished(); }

} // namespace rf
