// TMainForm: construction, settings, connection, the detector and range panels, the
// frequency-edit overlay and the track and picture files. The sweep engine's wiring is in
// mainform_sweep.cpp, readouts in mainform_readout.cpp, the widgets in mainform_layout.cpp.
#include "mainform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

#include "base/errors.h"
#include "graph/tracktext.h"
#include "kiv/kivproto.h"
#include "picturesave.h"
#include "text/numtext.h"
#include "tracksform.h"

namespace rf::wavelark {

namespace {

// Converts through the standard library string, which the text helpers take.
std::string Std(const QString& s) {
  return s.toStdString();
}

// Leaves the handling of empty or non-numeric text to text::StrToInt; every entry field of the two
// panels is read through here.
int32_t ParseInt(const QString& s) {
  return text::StrToInt(Std(s));
}

} // namespace

// The order of the steps matters: the widgets exist before the engine is created and before
// signals are connected to them. The tracks window is created after ConnectSignals, which is why
// UpdateControls checks frmTracks for null.
TMainForm::TMainForm(const QString& programPath, QWidget* parent)
    : QMainWindow(parent), session_(std::make_unique<TSession>(programPath)) {
  // The separator is taken from the user's locale at start; tests overwrite the public field
  // afterwards.
  ThousandsSep = Std(QLocale().groupSeparator());
  OnError = [this](const QString& msg) { QMessageBox::critical(this, windowTitle(), msg); };
  setObjectName("MainForm");
  setWindowTitle("Tavrin Kiv-VNA");

  BuildLayout();
  CreateEngine();
  ConnectSignals();
  ConnectRunner();

  frmTracks = new TfrmTracks(this);

  // Errors of the two loads are shown from the event loop by a zero-delay timer. The message box
  // then opens once the window exists and the loop runs, not inside the constructor.
  try {
    ReadSettings();
  } catch (const std::exception& e) {
    // A damaged settings file must not keep the program from starting: defaults stay.
    QTimer::singleShot(0, this, [this, msg = QString::fromStdString(e.what())] { OnError(msg); });
  }
  try {
    // A missing file is not an error here: LoadTracks returns without change when the path is not
    // a file.
    LoadTracks(session_->DefaultTrackSaveFile);
  } catch (const std::exception& e) {
    QTimer::singleShot(0, this, [this, msg = QString::fromStdString(e.what())] { OnError(msg); });
  }
  UpdateCaptions();
  PageControl1->setCurrentIndex(0);
  UpdateControls();
}

// The session goes before the engine.
TMainForm::~TMainForm() {
  // The runner ends the running job (its abort path still switches the outputs off) and
  // waits for its thread before the graph the job hands points to goes away; completions
  // of jobs still queued are not called any more.
  session_->Runner.StopRepeat();
  // StopRepeat comes before Abort, so a repeat run does not start another round after the running
  // job is aborted.
  session_->Runner.Abort();
  session_.reset();
  engine_.reset(); // restores the busy cursor of a sweep that was running
  // The graph can outlive this form's members, and its marker callback captures this, so it is
  // cleared.
  if (GraphM)
    GraphM->OnMarkerGetText = nullptr;
}

// Every button handler goes through here. An AbortError from a user stop is dropped, any other
// std::exception goes to OnError when one is set, and the exception never leaves the Qt slot.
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
  session_->ReadSettings();
  // An empty stored port keeps the "COM1" default set while the layout is built.
  if (!session_->Port.isEmpty())
    SetPortName(session_->Port);
}

void TMainForm::WriteSettings() {
  // Takes the port from the combo box so the last used port is saved with the other settings.
  session_->Port = PortName();
  session_->WriteSettings();
}

void TMainForm::SetPortName(const QString& name) {
  ComComboBox1->SetPort(name);
}

QString TMainForm::PortName() const {
  return ComComboBox1->currentText();
}

// ---- Connection -----------------------------------------------------------------------------

void TMainForm::ConnectOrDisconnect(std::function<void()> then) {
  // Ignored while a job, the spot window or a repeat run holds the link.
  if (Busy() || RepeatRunning())
    return;
  if (session_->Link.IsOpen())
    Disconnect(std::move(then));
  else
    Connect(std::move(then));
}

void TMainForm::Connect(std::function<void()> then) {
  // Shared between the connect job, which fills it, and the completion, which reads it on the GUI
  // thread after the job ends.
  auto id = std::make_shared<TIdentity>();
  session_->Runner.Start(
      "Connect", session_->ConnectJob(PortName(), id),
      [this, id, then = std::move(then)](const TJobResult& r) {
        // The caption follows the link state rather than the result, so a port left open by a
        // failed identification can still be closed.
        if (session_->Link.IsOpen())
          BitBtn1->setText("Close");
        if (!r.ok)
          return; // the runner reports the failure
        session_->TakeIdentity(*id);
        setWindowTitle("Tavrin Kiv-VNA [Firmware " + QString::fromStdString(id->Version) + "]");
        // Failing to write the settings is reported but does not stop the model's controls from
        // being set or `then` from running.
        Guard([this] { WriteSettings(); });
        ApplyModelControls();
        if (then)
          then();
      },
      this);
}

void TMainForm::Disconnect(std::function<void()> then) {
  session_->Runner.Start(
      "Disconnect", session_->DisconnectJob(),
      [this, then = std::move(then)](const TJobResult&) {
        // Runs whatever the result: the caption goes back to "Open" and `then` follows even when
        // the disconnect job failed.
        BitBtn1->setText("Open");
        UpdateControls();
        if (then)
          then();
      },
      this);
}

void TMainForm::ApplyModelControls() {
  const TKivCaps& caps = session_->Caps;
  // A model without the wide detector is forced back to the narrow one before its wide radio
  // buttons are disabled.
  if (!caps.WideDetector)
    rbDetNarrow->setChecked(true);
  rbDetWide->setEnabled(caps.WideDetector);
  rbDetNarrowHiZ->setEnabled(caps.WideDetector);
  cbAtt->setChecked(false);
  cbAtt->setVisible(caps.Attenuator);
  // The 20 extra pixels make room for the attenuator check box row of the range panel, whose fixed
  // height is otherwise 138.
  gbFreqRange->setFixedHeight(caps.Attenuator ? 158 : 138);
  cbZMeasure->setChecked(false);
  cbZMeasure->setVisible(caps.ZBridge);
  cbSWR->setVisible(!session_->VNA_Enabled);
  rbDetVNA->setEnabled(session_->VNA_Enabled);
  UpdateControls(); // "VNA" with the head only
  rbDetAF->setEnabled(caps.AFGenerator);
}

// ---- Detector panel -------------------------------------------------------------------------

void TMainForm::ShowDetectorPanel() {
  // Each press toggles the panel. The range panel is hidden first, so only one of the two floating
  // panels is ever open.
  if (gbDetector->isVisible()) {
    gbDetector->hide();
    return;
  }
  gbFreqRange->hide();
  // The panel floats over the central widget and is placed right under its button, in
  // central-widget coordinates.
  const QPoint at = btnDetector->mapTo(centralWidget(), QPoint(0, btnDetector->height()));
  gbDetector->move(at);
  (session_->det_freq == 0 ? rbSameFreq : rbConstFreq)->setChecked(true);
  // The controls are reloaded from the session on each opening, so edits discarded by Cancel do
  // not reappear. A det_freq of 0 means "same as output".
  edDetFreq->setText(QString::number(session_->det_freq));
  switch (session_->det_mode) {
  case mdNarrow:
    rbDetNarrow->setChecked(true);
    break;
  case mdNarrowHiZ:
    rbDetNarrowHiZ->setChecked(true);
    break;
  case mdWide:
    (session_->WideSrcSin ? rbDetAF : rbDetWide)->setChecked(true);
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
  // Only the two narrow detectors take a separate detector frequency. The line edit shows only for
  // "Constant".
  gbDetFreq->setVisible(rbDetNarrow->isChecked() || rbDetNarrowHiZ->isChecked());
  edDetFreq->setVisible(rbConstFreq->isChecked());
  gbDetector->adjustSize();
}

void TMainForm::DetectorOK() {
  // "Same as output" is stored as 0.
  const int32_t freq = rbSameFreq->isChecked() ? 0 : ParseInt(edDetFreq->text());
  session_->det_freq = freq;
  if (rbDetNarrow->isChecked())
    session_->det_mode = mdNarrow;
  else if (rbDetNarrowHiZ->isChecked())
    session_->det_mode = mdNarrowHiZ;
  else if (rbDetVNA->isChecked())
    session_->det_mode = mdVNA;
  else {
    session_->det_mode = mdWide;
    session_->WideSrcSin = rbDetAF->isChecked();
  }
  // The range is clamped into the limits of the newly chosen mode. For example, with limits
  // 100..1000 a range of 50..2000 becomes 100..1000.
  session_->range_start = std::clamp(session_->range_start, session_->ModeMinFreq(), session_->ModeMaxFreq());
  session_->range_stop = std::clamp(session_->range_stop, session_->ModeMinFreq(), session_->ModeMaxFreq());
  // After clamping, a stop below start moves start to one below stop; for example start 500 and
  // stop 300 give start 299.
  if (session_->range_stop < session_->range_start)
    session_->range_start = session_->range_stop - 1;
  gbDetector->hide();
  UpdateCaptions();
  WriteSettings();
}

QString TMainForm::DetectorCaption() const {
  // Only a nonzero detector frequency is appended, with digits grouped by ThousandsSep: with a
  // comma, 10700000 shows as " @ 10,700,000Hz". The wide and VNA captions never carry it.
  const QString at =
      session_->det_freq != 0
          ? " @ " + QString::fromStdString(text::FormatFloat("#,##0", session_->det_freq, ThousandsSep)) +
                "Hz"
          : QString();
  switch (session_->det_mode) {
  case mdNarrow:
    return "RF Narrow" + at;
  case mdNarrowHiZ:
    return "RF Narrow HiZ" + at;
  case mdWide:
    return session_->WideSrcSin ? "AF Wide" : "RF Wide";
  case mdVNA:
    return "RF VNA";
  }
  return QString();
}

// ---- Range panel ----------------------------------------------------------------------------

void TMainForm::ShowRangePanel() {
  if (gbFreqRange->isVisible()) {
    gbFreqRange->hide();
    return;
  }
  gbDetector->hide();
  const QPoint at = btnFreqRange->mapTo(centralWidget(), QPoint(0, btnFreqRange->height()));
  gbFreqRange->move(at);
  edStartFreq->setText(QString::number(session_->range_start));
  edStopFreq->setText(QString::number(session_->range_stop));
  edPoints->setText(QString::number(session_->range_points));
  gbFreqRange->show();
  gbFreqRange->raise();
  // Raised after the panel so the frequency digit editor stays above the panel whose fields it
  // edits.
  pnFreqEdit->raise();
}

// Throws on the first invalid value, and Guard shows it. The session and the panel then stay
// unchanged and open, because nothing is stored before all four checks pass.
void TMainForm::FreqRangeOK() {
  const int32_t start = ParseInt(edStartFreq->text());
  const int32_t stop = ParseInt(edStopFreq->text());
  const int32_t points = ParseInt(edPoints->text());
  if (start < session_->ModeMinFreq())
    throw Error("Invalid start freq");
  if (stop > session_->ModeMaxFreq())
    throw Error("Invalid stop freq");
  if (stop < start)
    throw Error("Invalid start/stop freq");
  if (points <= 0)
    throw Error("Invalid points count");
  session_->range_start = start;
  session_->range_stop = stop;
  session_->range_points = points;
  gbFreqRange->hide();
  UpdateCaptions();
  WriteSettings();
}

QString TMainForm::RangeCaption() const {
  return QString::fromStdString(text::FormatFloat("#,##0", session_->range_start, ThousandsSep) + " - " +
                                text::FormatFloat("#,##0", session_->range_stop, ThousandsSep) + " Hz");
}

// Takes the graph's visible X limits, rounded half to even (1000000.5 becomes 1000000), as the new
// sweep range. The point count is kept.
void TMainForm::ViewToRange() {
  session_->range_start = static_cast<int32_t>(text::RoundHalfEven(GraphM->scMinX));
  session_->range_stop = static_cast<int32_t>(text::RoundHalfEven(GraphM->scMaxX));
  edStartFreq->setText(QString::number(session_->range_start));
  edStopFreq->setText(QString::number(session_->range_stop));
  UpdateCaptions();
  WriteSettings();
}

void TMainForm::UpdateCaptions() {
  btnFreqRange->setText(RangeCaption());
  btnDetector->setText(DetectorCaption());
  btnTrackLimit->setText("Tracks limit = " + QString::number(session_->track_limit));
}

// ---- Track and picture files ----------------------------------------------------------------

void TMainForm::LoadTracks(const QString& fileName) {
  // Absent files are not an error, which lets the constructor load the default track file on a
  // first start.
  if (!QFileInfo(fileName).isFile())
    return;
  const std::vector<std::string> lines = text::ReadTextLines(Std(fileName));
  // Everything is checked before the graph changes: a bad file keeps the user's tracks.
  const int32_t start = text::StrToInt(text::ValueOf(lines, "Start"));
  const int32_t stop = text::StrToInt(text::ValueOf(lines, "Stop"));
  const int32_t points = text::StrToInt(text::ValueOf(lines, "Points"));
  {
    // A trial parse into throwaway containers: if it throws, the exception leaves before the graph
    // is cleared.
    std::vector<TGraphPoint> markers;
    TCurves scratch;
    LoadTracksFromStrings(lines, markers, scratch);
  }
  GraphM->Curves().Clear();
  session_->range_start = start;
  session_->range_stop = stop;
  session_->range_points = points;
  // The X scale is reset to the file's range before the curves are loaded into it.
  GraphM->SetScaleXY(100);
  GraphM->SetMinXValue(start);
  GraphM->SetMaxXValue(stop);
  GraphM->LoadFromStrings(lines);
  UpdateCaptions();
  UpdateTracks();
  // When any loaded curve uses the right axis, the left Y range is set to 0..10.
  bool right = false;
  for (int i = 0; i < GraphM->Curves().Count(); ++i)
    right = right || GraphM->Curves()[i]->Axis() == axRight;
  if (right) {
    GraphM->SetMinYValue(0);
    GraphM->SetMaxYValue(10);
  }
}

void TMainForm::SaveImage(const QString& fileName) {
  SavePicture(GraphM->DrawToBitmap(), fileName);
}

// ---- Window events --------------------------------------------------------------------------

void TMainForm::closeEvent(QCloseEvent* e) {
  // Nothing waits here: the running job or the spot window is ended first; the outputs go
  // off and the port closes as a job, whose completion closes the window.
  closing_ = true;
  // Each close request advances one step and is ignored until closeReady_. The spot window's end
  // or the runner going idle calls FinishClose, whose disconnect completion closes the window
  // again, and that second close is accepted.
  if (!closeReady_) {
    if (spotOpen_) {
      if (spotForm_)
        spotForm_->close();
      // The spot window's end goes on closing (see ShowSpotMeasure).
    } else if (RepeatRunning()) {
      StopRepeat();
    } else if (session_->Runner.Busy()) {
      session_->Runner.Abort();
    } else {
      FinishClose();
    }
  }
  if (!closeReady_) {
    e->ignore();
    return;
  }
  if (frmTracks)
    frmTracks->hide();
  e->accept();
}

// After the last job of a close: settings, tracks, then the disconnect job.
void TMainForm::FinishClose() {
  // Both the runner becoming idle and the spot window finishing can call this during one close;
  // the flag starts the disconnect job only once.
  if (closeStarted_)
    return;
  closeStarted_ = true;
  Guard([this] { WriteSettings(); });
  // Settings and tracks are saved before the port closes, and each failure is only reported, so
  // the close still goes on.
  Guard([this] { SaveTracks(session_->DefaultTrackSaveFile); });
  if (!session_->Link.IsOpen()) {
    closeReady_ = true;
    // Deferred because this can run inside closeEvent; the later close() then passes with
    // closeReady_ set.
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  session_->Runner.Start(
      "Disconnect", session_->DisconnectJob(),
      [this](const TJobResult&) {
        BitBtn1->setText("Open");
        // Set whatever the disconnect's result, so a failing port cannot keep the window open.
        closeReady_ = true;
        close();
      },
      this);
}

void TMainForm::keyPressEvent(QKeyEvent* e) {
  // Esc aborts only while the runner is busy; otherwise the key goes to the default handling.
  if (e->key() == Qt::Key_Escape && session_->Runner.Busy()) {
    AbortSweep();
    return;
  }
  QMainWindow::keyPressEvent(e);
}

} // namespace rf::wavelark
