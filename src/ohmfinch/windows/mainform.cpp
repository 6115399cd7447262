/*
 * Builds the main window, then drives the device only through jobs of the session's runner, each
 * with a completion callback run on this window. UpdateControls follows the runner's BusyChanged
 * signal: device buttons are enabled only with an open port and an idle runner. Every user action
 * passes through Guard, which shows any exception as an error prompt. The graph's content is left
 * to TImpedanceView and the range to TRangePanel. Settings are written back through the session
 * after each change of port, range, calibration or check box.
 */
#include "mainform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "aboutform.h"
#include "base/errors.h"
#include "calwizard.h"
#include "demopanel.h"
#include "graphm.h"
#include "impedanceview.h"
#include "portlist.h"
#include "rangepanel.h"
#include "setupform.h"
#include "spotmeasure.h"

namespace rf::ohmfinch {

namespace {


std::string Std(const QString& s) {
  return s.toStdString();
}
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

} // namespace

// ---- Construction ---------------------------------------------------------------------------

TMainForm::TMainForm(const TOhmfinchOptions& options, QWidget* parent)
    : QMainWindow(parent), session_(std::make_unique<TSession>(options)) {
  // BuildWindow must run first, because FormCreate reads and sets the widgets it makes.
  setObjectName(QStringLiteral("MainForm"));
  BuildWindow();
  FormCreate();
  connect(&Runner(), &TJobRunner::BusyChanged, this, [this] { UpdateControls(); });
  if (options.demo) {
    // The demo selects the simulated port. The open is queued to run from the event loop, after
    // construction has finished.
    ComComboBox1->setCurrentText(QStringLiteral("sim:vna"));
    demoPanel_ = std::make_unique<TDemoPanel>(S());
    UpdateControls();
    QTimer::singleShot(0, this, [this] { Guard([this] { OpenDevice(); }); });
  }
}

TMainForm::~TMainForm() {
  // If a sweep is still marked as running when the window goes, its override cursor is restored
  // here.
  if (sweeping_)
    QApplication::restoreOverrideCursor();
  // The windows that talk through the runner go while it still exists; then the runner ends
  // its job (the link's wait is cut short) before the graph the job feeds goes.
  Runner().Abort();
  // The spot window, if still open, is deleted here so that it goes before the session.
  delete measure_.data();
  // The demo panel holds a reference to the session, so it goes first.
  demoPanel_.reset();
  session_.reset();
}

void TMainForm::BuildWindow() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(6, 6, 6, 6);
  outer->setSpacing(4);

  auto* top = new QHBoxLayout;
  top->setSpacing(4);
  outer->addLayout(top);
  auto* portLabel = new QLabel(QStringLiteral("Port"), central);
  top->addWidget(portLabel);
  ComComboBox1 = new TPortList(central);
  // Editable so that a port missing from the list can be typed; NoInsert keeps typed names out of
  // the list.
  ComComboBox1->setEditable(true);
  ComComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComComboBox1->setMinimumContentsLength(14);
  ComComboBox1->setObjectName(QStringLiteral("ComComboBox1"));
  portLabel->setBuddy(ComComboBox1);
  top->addWidget(ComComboBox1);

  // Makes a top-row button with autoDefault off, so Enter does not click it. When a handler is
  // given, the click runs it through Guard. btnFreqRange gets no handler here; its click is
  // connected to the range panel below.
  auto button = [&](QPushButton*& b, const char* name, const QString& caption,
                    void (TMainForm::*handler)()) {
    b = new QPushButton(caption, central);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    if (handler != nullptr)
      connect(b, &QPushButton::clicked, this,
              [this, handler] { Guard([=, this] { (this->*handler)(); }); });
    top->addWidget(b);
  };
  button(btnOpenClose, "btnOpenClose", QStringLiteral("Open"), &TMainForm::btnOpenCloseClick);
  button(btnFreqRange, "btnFreqRange", QString(), nullptr);
  btnFreqRange->setToolTip(QStringLiteral("Frequency range"));
  button(btnRun, "btnRun", QStringLiteral("Run"), &TMainForm::btnRunClick);
  btnRun->setToolTip(QStringLiteral("Run in current track"));
  button(btnStop, "btnStop", QStringLiteral("Stop"), &TMainForm::btnStopClick);
  btnStop->setToolTip(QStringLiteral("Stop the sweep (Esc)"));
  // Shown only while a sweep runs; UpdateControls decides.
  btnStop->hide();
  button(BitBtn2, "BitBtn2", QStringLiteral("View to range"), &TMainForm::BitBtn2Click);
  button(btnMeasure, "btnMeasure", QStringLiteral("Measure"), &TMainForm::btnMeasureClick);
  button(btnCalib, "btnCalib", QString(), &TMainForm::btnCalibClick);
  button(btnSetup, "btnSetup", QStringLiteral("Setup"), &TMainForm::btnSetupClick);
  button(BitBtn9, "BitBtn9", QStringLiteral("About"), &TMainForm::BitBtn9Click);

  // btnCalibClick pops this menu up under the calibration button.
  CalibPopupMenu = new QMenu(this);
  CalibPopupMenu->setObjectName(QStringLiteral("CalibPopupMenu"));
  QAction* open1 = CalibPopupMenu->addAction(QStringLiteral("Open ..."));
  open1->setObjectName(QStringLiteral("Open1"));
  connect(open1, &QAction::triggered, this, [this] { Guard([this] { Open1Click(); }); });
  QAction* new1 = CalibPopupMenu->addAction(QStringLiteral("New ..."));
  new1->setObjectName(QStringLiteral("New1"));
  connect(new1, &QAction::triggered, this, [this] { Guard([this] { New1Click(); }); });

  auto* options = new QGroupBox(QStringLiteral(" Show options "), central);
  options->setObjectName(QStringLiteral("gbShowOptions"));
  auto* optLayout = new QHBoxLayout(options);
  optLayout->setContentsMargins(6, 2, 6, 2);
  auto check = [&](QCheckBox*& c, const char* name, const QString& caption,
                   void (TMainForm::*handler)()) {
    c = new QCheckBox(caption, options);
    c->setObjectName(QLatin1String(name));
    // All boxes start checked; FormCreate then sets them from the saved settings.
    c->setChecked(true);
    connect(c, &QCheckBox::clicked, this,
            [this, handler] { Guard([=, this] { (this->*handler)(); }); });
    optLayout->addWidget(c);
  };
  check(cbSWRLimit, "cbSWRLimit", QStringLiteral("SWR <2"), &TMainForm::cbSWRLimitClick);
  check(cbSWR, "cbSWR", QStringLiteral("SWR"), &TMainForm::cbSWRClick);
  // R and X share the SWR handler, which reads all three boxes.
  check(cbRVal, "cbRVal", QStringLiteral("R"), &TMainForm::cbSWRClick);
  check(cbXVal, "cbXVal", QStringLiteral("X"), &TMainForm::cbSWRClick);
  top->addWidget(options);
  top->addStretch(1);

  lbCurPos = new QLabel(central);
  lbCurPos->setObjectName(QStringLiteral("lbCurPos"));
  lbCurPos->setTextInteractionFlags(Qt::TextSelectableByMouse);
  outer->addWidget(lbCurPos);

  auto* graphRow = new QHBoxLayout;
  graphRow->setSpacing(2);
  outer->addLayout(graphRow, 1);
  GraphM = new TGraphM(central);
  GraphM->setObjectName(QStringLiteral("GraphM"));
  GraphM->setMinimumSize(400, 250);
  GraphM->SetMarkersEnable(false); // markers follow the sweep's SWR: this window places them
  // The view draws on GraphM, so it is made after it; its SetUp runs in FormCreate.
  view_ = std::make_unique<TImpedanceView>(S(), *GraphM);
  graphRow->addWidget(GraphM, 1);
  auto* column = new QWidget(central);
  graphRow->addWidget(column);
  BuildToolColumn(column);

  GraphM->OnMouseMove = [this](TGraphM*, QMouseEvent* e) { GraphMMouseMove(e->pos()); };
  GraphM->OnMarkerGetText = [this](TGraphM*, int index, QString& text) {
    text = MarkerText(index);
  };
  GraphM->OnDblClick = [this](TGraphM*, QPoint pos) { Guard([=, this] { ToggleMarkerAt(pos); }); };

  // The range panel reports its errors through this window's Guard.
  range_ = new TRangePanel(S(), this, [this](const std::function<void()>& a) { Guard(a); });
  connect(btnFreqRange, &QPushButton::clicked, this, [this] { range_->Toggle(btnFreqRange); });
  connect(range_, &TRangePanel::RangeChanged, this, [this] {
    UpdateRangeCaption();
    SaveSettings();
  });

  escShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Application-wide so that Esc works even when focus is in the demo panel; enabled only while a
  // job runs.
  escShortcut_->setContext(Qt::ApplicationShortcut);
  escShortcut_->setEnabled(false);
  connect(escShortcut_, &QShortcut::activated, this, [this] { btnStopClick(); });

  resize(1100, 650);
}

void TMainForm::BuildToolColumn(QWidget* column) {
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  // Makes a tool button that stretches to the column's width and runs its action through Guard.
  auto tool = [&](const char* name, const QString& text, const QString& hint,
                  std::function<void()> action) {
    auto* b = new QToolButton(column);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(b, &QToolButton::clicked, this, [this, action] { Guard(action); });
    layout->addWidget(b);
    return b;
  };
  QToolButton* nav = tool("btnNavigator", QStringLiteral("Nav"), QStringLiteral("Navigator"),
                          [this] { GraphM->SetNavigator(!GraphM->Navigator()); });
  nav->setCheckable(true);
  tool("btnZoom100", QStringLiteral("1:1"), QStringLiteral("Zoom 100%"), [this] {
    GraphM->SetAutoScaleY();
    GraphM->SetScaleXY(100);
  });
  tool("btnZoomAuto", QStringLiteral("Auto"), QStringLiteral("Zoom auto"),
       [this] { GraphM->SetAutoScaleY(); });
  // The three file buttons are kept so that UpdateControls can disable them while a job runs.
  fileTools_.push_back(tool("btnSaveImage", QStringLiteral("Img"), QStringLiteral("Save image"),
                              [this] { SaveImageClick(); }));
  fileTools_.push_back(tool("btnSaveTracks", QStringLiteral("Save"),
                              QStringLiteral("Save tracks"), [this] { SaveTracksClick(); }));
  fileTools_.push_back(tool("btnLoadTracks", QStringLiteral("Load"),
                              QStringLiteral("Load tracks"), [this] { LoadTracksClick(); }));
  layout->addStretch(1);
}

// Start-up: bands, the three curves, title, settings, the remembered calibration.
void TMainForm::FormCreate() {
  // Runs before ReadSettings and SetCheckBoxes so that the three curves exist.
  view_->SetUp(S().Options().bandsPath);
  setWindowTitle(QStringLiteral("Tavrin Ohmfinch"));
  const TWindowChoices choices = S().ReadSettings();
  SetCheckBoxes(choices.swr, choices.r, choices.x, choices.swrLimit);
  // A saved port replaces the one the list shows first; an empty entry keeps it. In demo mode the
  // constructor then sets sim:vna anyway.
  if (!choices.port.isEmpty())
    ComComboBox1->setCurrentText(choices.port);
  view_->ShowEmptyRange();

  const QString cbFileName = S().CbFileName();
  // A remembered file name whose file is gone is skipped without a message.
  if (!cbFileName.isEmpty() && QFileInfo::exists(cbFileName)) {
    try {
      S().LoadCalibration(cbFileName);
    } catch (const std::exception& e) {
      // Shown once the window is up; the window starts without a usable calibration.
      const QString message = QString::fromUtf8(e.what());
      QTimer::singleShot(0, this, [this, message] { Prompts().Error(this, message); });
    }
  }
  UpdateRangeCaption();
  UpdateCalibInfo();
  UpdateControls();
}

void TMainForm::SetCheckBoxes(bool swr, bool r, bool x, bool limit) {
  // CBLock makes the click handlers return at once while the boxes are set together.
  CBLock = true;
  cbSWR->setChecked(swr);
  cbRVal->setChecked(r);
  cbXVal->setChecked(x);
  cbSWRLimit->setChecked(limit);
  CBLock = false;
}

void TMainForm::SaveSettings() {
  // Every save writes all five choices, whichever one changed.
  S().SaveSettings({cbSWR->isChecked(), cbRVal->isChecked(), cbXVal->isChecked(),
                    cbSWRLimit->isChecked(), ComComboBox1->currentText()});
}

void TMainForm::Guard(const std::function<void()>& action) {
  // Turns any std::exception from the action into an error prompt on this window, so one failing
  // action leaves the window usable.
  try {
    action();
  } catch (const std::exception& e) {
    Prompts().Error(this, QString::fromUtf8(e.what()));
  }
}

void TMainForm::ShowJobError(const TJobResult& result) {
  // Aborted jobs stay silent, as do errors that arrive while the window is closing.
  if (!result.ok && !result.aborted && !closing_)
    Prompts().Error(this, result.error);
}

// Device actions need an open port and no running job.
void TMainForm::UpdateControls() {
  // A BusyChanged that arrives after the destructor has reset session_ finds nothing to update.
  if (!session_)
    return;
  const bool open = Link().IsOpen();
  const bool idle = !Busy();
  ComComboBox1->setEnabled(!open && idle);
  btnOpenClose->setEnabled(idle);
  btnRun->setEnabled(open && idle);
  btnMeasure->setEnabled(open && idle);
  btnCalib->setEnabled(open && idle);
  btnSetup->setEnabled(open && idle);
  BitBtn9->setEnabled(idle);
  for (QWidget* w : fileTools_)
    w->setEnabled(idle);
  // Stop shows only while busy with a sweep, not with other jobs such as opening.
  btnStop->setVisible(!idle && sweeping_);
  // Esc aborts the running sweep or identification; a window modal to this one (the spot
  // window, the wizard) keeps its own Esc: the shortcut is blocked while it is open.
  escShortcut_->setEnabled(!idle);
  if (demoPanel_)
    demoPanel_->setEnabled(open);
}

void TMainForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // The panel is placed and shown whenever this window shows while the panel is hidden, which
  // includes the first show.
  if (demoPanel_ && !demoPanel_->isVisible()) {
    demoPanel_->PlaceBeside(*this);
    demoPanel_->show();
  }
}

void TMainForm::closeEvent(QCloseEvent* e) {
  if (measure_)
    measure_->close(); // ends its readings and switches the device off, as jobs
  if (Busy()) {
    // Stop what runs; the window closes when the device has been switched off.
    if (!closing_) {
      // The re-close is connected only once; a second close while still busy only aborts again.
      closing_ = true;
      connect(&Runner(), &TJobRunner::BusyChanged, this, [this](bool busy) {
        if (!busy)
          QTimer::singleShot(0, this, &QWidget::close);
      });
    }
    Runner().Abort();
    // The window stays open until the job ends.
    e->ignore();
    return;
  }
  if (demoPanel_)
    demoPanel_->hide();
  QMainWindow::closeEvent(e);
}

// ---- Connection -------------------------------------------------------------------------------

void TMainForm::btnOpenCloseClick() {
  if (Link().IsOpen())
    CloseDevice();
  else
    OpenDevice();
}

void TMainForm::OpenDevice() {
  // An open while a job runs, or while the port is already open, does nothing.
  if (Busy() || Link().IsOpen())
    return;
  const QString port = ComComboBox1->currentText().trimmed();
  // Shared so that the worker's result outlives the job lambda and reaches the completion
  // callback.
  auto version = std::make_shared<std::string>();
  // The worker gets the session as a plain pointer, taken here on the GUI thread.
  TSession* session = session_.get();
  Runner().Start(
      QStringLiteral("Open"),
      [session, port, version](TJobContext& ctx) { *version = session->OpenAndIdentify(ctx, port); },
      [this, version](const TJobResult& r) {
        if (!r.ok) {
          UpdateControls();
          ShowJobError(r);
          return;
        }
        // The firmware version string, through UseQSweepFor, sets UseQSweep in the device state.
        S().VnaState().UseQSweep = UseQSweepFor(*version);
        btnOpenClose->setText(QStringLiteral("Close"));
        setWindowTitle(QStringLiteral("Tavrin Ohmfinch [Firmware ") + Q(*version) + "]");
        UpdateControls();
        SaveSettings();
      },
      this);
}

void TMainForm::CloseDevice() {
  SerialLink* link = &Link();
  Runner().Start(
      QStringLiteral("Close"), [link](TJobContext&) { link->ClosePort(); },
      [this](const TJobResult&) {
        // The result is not checked: the caption and title go back to "closed" whatever the job
        // reported.
        btnOpenClose->setText(QStringLiteral("Open"));
        setWindowTitle(QStringLiteral("Tavrin Ohmfinch"));
        UpdateControls();
      },
      this);
}

// ---- Calibration --------------------------------------------------------------------------------

void TMainForm::UpdateCalibInfo() {
  const QString& fileName = S().CbFileName();
  // Without a calibration file, the button says <NONE> and has no tooltip.
  if (fileName.isEmpty()) {
    btnCalib->setText(QStringLiteral("Calibration: <NONE>"));
    btnCalib->setToolTip(QString());
    return;
  }
  const TVNACalibrationData& cal = S().Calibration();
  QString name = QFileInfo(fileName).fileName();
  // Only the last suffix is removed, and a name whose only dot is its first character keeps it.
  if (const int dot = name.lastIndexOf('.'); dot > 0)
    name.truncate(dot);
  // A long file name is shortened in the middle, so the caption cannot widen the window past
  // a small screen; the tooltip then names the file in full.
  constexpr int kMaxNameChars = 16;
  QString fileLine;
  if (name.size() > kMaxNameChars) {
    fileLine = name + '\n';
    // The first 7 and last 8 characters around an ellipsis make 16 in all, so
    // "antenna_calibration_2m" shows as "antenna…ation_2m".
    name = name.left(kMaxNameChars / 2 - 1) + QChar(0x2026) + name.right(kMaxNameChars / 2);
  }
  btnCalib->setText(QStringLiteral("Calibration: ") + name);
  // FreqMin and FreqMax are divided by 1000 and shown in MHz with one decimal: 1800 shows as 1.8.
  btnCalib->setToolTip(fileLine + QStringLiteral("Range ") + Q(text::FormatFloat("#0.0", cal.FreqMin / 1000.0)) +
                       "..." + Q(text::FormatFloat("#0.0", cal.FreqMax / 1000.0)) + " MHz\n" +
                       "Step " + QString::number(cal.FreqStep) + " kHz");
}

void TMainForm::btnCalibClick() {
  // Pops up just below the button's bottom-left corner.
  CalibPopupMenu->popup(btnCalib->mapToGlobal(QPoint(0, btnCalib->height())));
}

void TMainForm::Open1Click() {
  if (Busy())
    return;
  const QString name = Prompts().FileName(this, {QStringLiteral("Open calibration"),
                                                 S().Options().programDir,
                                                 QString(),
                                                 {QStringLiteral("VNA calibration (*.cvna)")},
                                                 false});
  if (name.isEmpty())
    return;
  // A failing load throws into Guard before the caption or the range changes.
  S().LoadCalibration(name);
  UpdateCalibInfo();
  const TVNACalibrationData& cal = S().Calibration();
  // The range is narrowed into the calibration's: 1000-30000 kHz with a calibration of 1800-29700
  // becomes 1800-29700, and a range already inside stays as it is.
  S().range_start = std::max(S().range_start, cal.FreqMin);
  S().range_stop = std::min(S().range_stop, cal.FreqMax);
  UpdateRangeCaption();
  SaveSettings();
}

// The wizard is modal to this window only (the demo's simulator panel stays usable); a new
// calibration becomes current only once its file is written.
void TMainForm::New1Click() {
  if (Busy())
    return;
  auto* wizard = new TfrmCalibration(Runner(), S().VnaState(), this);
  wizard->setAttribute(Qt::WA_DeleteOnClose);
  connect(wizard, &QDialog::finished, this, [this, wizard](int result) {
    if (result != QDialog::Accepted)
      return;
    // Copied while the wizard still exists; WA_DeleteOnClose deletes it once it has closed.
    const TVNACalibrationData made = wizard->CbData();
    Guard([&] {
      const QString chosen = Prompts().FileName(this, {QStringLiteral("Save calibration"),
                                                       S().Options().programDir,
                                                       QStringLiteral("default"),
                                                       {QStringLiteral("VNA calibration (*.cvna)")},
                                                       true});
      if (chosen.isEmpty())
        return; // cancelling the save dialog discards the new calibration
      const QFileInfo info(chosen);
      // Any chosen suffix is replaced by .cvna: "ant.txt" saves as "ant.cvna", and "a.b.c" as
      // "a.b.cvna".
      const QString path = info.dir().filePath(info.completeBaseName() + QStringLiteral(".cvna"));
      // The file is written first, so a failing save throws into Guard and the previous
      // calibration stays current.
      made.SaveToFile(Std(path));
      S().CbFileName() = path;
      S().Calibration() = made;
      UpdateCalibInfo();
      SaveSettings();
    });
  });
  wizard->open();
}

void TMainForm::UpdateRangeCaption() {
  const std::string sep = QLocale().groupSeparator().toStdString();
  // Shows the range in kHz with locale separators, e.g. "1,800 - 29,700 kHz".
  btnFreqRange->setText(Q(text::FormatFloat("#,##0", S().range_start, sep)) + " - " +
                        Q(text::FormatFloat("#,##0", S().range_stop, sep)) + " kHz");
}

void TMainForm::BitBtn2Click() {
  // The graph's visible X span in Hz becomes the sweep range in kHz, rounded half to even:
  // 1,234,500 Hz gives 1234.
  S().range_start = static_cast<int32_t>(text::RoundHalfEven(GraphM->scMinX / 1000.0));
  S().range_stop = static_cast<int32_t>(text::RoundHalfEven(GraphM->scMaxX / 1000.0));
  range_->ShowRange();
  UpdateRangeCaption();
  SaveSettings();
}

// ---- Display check boxes
// -------------------------------------------------------------------------

void TMainForm::cbSWRClick() {
  if (CBLock)
    return;
  // Unchecking the last of the three curves checks all three again, so the graph never goes empty.
  if (!cbSWR->isChecked() && !cbRVal->isChecked() && !cbXVal->isChecked())
    SetCheckBoxes(true, true, true, cbSWRLimit->isChecked());
  ApplyCurveVisibility();
  GraphM->Invalidate();
  SaveSettings();
}

void TMainForm::cbSWRLimitClick() {
  if (CBLock)
    return;
  HiliteGraph();
  SaveSettings();
}

void TMainForm::ApplyCurveVisibility() {
  // The indices follow the order in which SetUp added the curves.
  GraphM->Curves()[0]->SetVisible(cbSWR->isChecked());
  GraphM->Curves()[1]->SetVisible(cbRVal->isChecked());
  GraphM->Curves()[2]->SetVisible(cbXVal->isChecked());
}

// ---- Secondary windows
// ------------------------------------------------------------------------------

void TMainForm::btnSetupClick() {
  if (Busy())
    return;
  auto* setup = new TfrmSetup(S(), this);
  setup->setAttribute(Qt::WA_DeleteOnClose);
  connect(setup, &QDialog::finished, this, [this] {
    // A Stop job runs whenever the window closes, since the device puts out its reference while
    // the XTal page is shown. The graph is then redrawn in case the impedance settings changed.
    Runner().Start(
        QStringLiteral("Stop"), [](TJobContext& ctx) { VNAStop(ctx.Link()); },
        [this](const TJobResult& r) { ShowJobError(r); }, this);
    SaveSettings();
    ShowMeasuredData();
    HiliteGraph();
  });
  setup->open();
}

void TMainForm::btnMeasureClick() {
  if (Busy())
    return;
  // An exception here reaches Guard, and no spot window opens.
  S().NeedCalibration();
  // The spot window's readings are a job of the runner: the main window is busy until it
  // closes.
  measure_ = ShowMeasureWindow(this, Runner(), S().Calibration(), Impedance(), S().Settings(),
                               S().Options().programDir);
}

void TMainForm::BitBtn9Click() {
  // Opened window-modal without blocking, and deleted when it closes.
  auto* about = new TfrmAbout(this);
  about->setAttribute(Qt::WA_DeleteOnClose);
  about->open();
}

} // namespace rf::ohmfinch
