/*
 * Builds and runs the analyser's main window. It has a top row of port box, action buttons and
 * curve check boxes, the graph with a tool column, a floating frequency-range panel, and a digit
 * editor that floats under the range edits. Settings from an ini file seed the range, impedance
 * options, port and calibration path, and most changes write them back in full. Button handlers
 * run through Guard, so an exception they throw becomes an error prompt. busy_ and UpdateControls
 * keep device actions disabled while a command sequence runs, and closing is deferred while a
 * sweep loop is on the stack.
 */
#include "mainform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "aboutform.h"
#include "base/errors.h"
#include "calwizard.h"
#include "demopanel.h"
#include "graphm.h"
#include "programfiles.h"
#include "setupform.h"
#include "spotmeasure.h"

namespace rf {

namespace {

// Ini section that holds every value ReadSettings and SaveSettings touch.
constexpr const char* kSettings = "Settings";
constexpr TColor kBandColor = 0xFFF1D7; // 0xBBGGRR
// Fill for the SWR highlight (Hilite2Color), in the same byte order as the band color.
constexpr TColor kSwrColor = 0xDFFDFF;

// Bridges between QString and the std::string used by the text, ini and file helpers.
std::string Std(const QString& s) {
  return s.toStdString();
}
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Weight of the digit at character position pos of "ddd.ddd", 0 for the point and beyond.
int32_t DigitWeight(int pos) {
  static const int32_t weights[] = {100000, 10000, 1000, 0, 100, 10, 1};
  // pos 4 is the first digit after the point, with weight 100. Negative positions from CharPos
  // also give 0, and callers treat 0 as "no digit here".
  return pos >= 0 && pos < 7 ? weights[pos] : 0;
}

} // namespace

// ---- Options and port list ------------------------------------------------------------------

TOhmfinchOptions TOhmfinchOptions::FromArguments(const QStringList& args) {
  TOhmfinchOptions o;
  // The settings and band files are located through ProgramFilePath. programDir is the folder of
  // the settings file and serves as the start folder of file dialogs.
  o.settingsPath = ProgramFilePath(QStringLiteral(".ini"));
  o.bandsPath = ProgramFilePath(QStringLiteral(".bands.dat"));
  o.programDir = QFileInfo(o.settingsPath).absolutePath();
  // Only the first argument is tested for kiv, while --demo is found at any position.
  o.kivBaud = !args.isEmpty() && args.first() == QLatin1String("kiv"); // case-sensitive
  o.demo = args.contains(QStringLiteral("--demo"));
  return o;
}

TPortComboBox::TPortComboBox(QWidget* parent) : QComboBox(parent) {
  // Editable so a port name that is not listed can be typed. NoInsert keeps typed names out of the
  // item list.
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setMinimumContentsLength(14);
  Refresh();
}

void TPortComboBox::Refresh() {
  // The text is taken before clear() and put back afterwards. The typed or chosen port therefore
  // survives the rebuild even when AvailablePorts no longer lists it.
  const QString current = currentText();
  clear();
  addItems(SerialLink::AvailablePorts());
  setCurrentText(current);
}

void TPortComboBox::showPopup() {
  // The list is rebuilt every time the popup opens, so ports that appeared since start-up show up.
  Refresh();
  QComboBox::showPopup();
}

// ---- Construction ---------------------------------------------------------------------------

TMainForm::TMainForm(const TOhmfinchOptions& options, QWidget* parent)
    : QMainWindow(parent), options_(options) {
  setObjectName(QStringLiteral("MainForm"));
  BuildWindow();
  FormCreate();
  if (options_.demo) {
    // This is set after FormCreate, so demo mode overrides the port read from the settings. The
    // open is deferred to the first event-loop turn, after construction, and runs through Guard so
    // a failure is shown as a prompt.
    ComComboBox1->setCurrentText(QStringLiteral("sim:vna"));
    BuildDemoPanel();
    QTimer::singleShot(0, this, [this] { Guard([this] { OpenDevice(); }); });
  }
}

TMainForm::~TMainForm() {
  // Any pending link operation is aborted before the port is closed.
  link_.Abort();
  link_.ClosePort();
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
  ComComboBox1 = new TPortComboBox(central);
  ComComboBox1->setObjectName(QStringLiteral("ComComboBox1"));
  portLabel->setBuddy(ComComboBox1);
  top->addWidget(ComComboBox1);

  auto button = [&](QPushButton*& b, const char* name, const QString& caption,
                    void (TMainForm::*handler)()) {
    b = new QPushButton(caption, central);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this,
            [this, handler] { Guard([=, this] { (this->*handler)(); }); });
    top->addWidget(b);
  };
  button(btnOpenClose, "btnOpenClose", QStringLiteral("Open"), &TMainForm::btnOpenCloseClick);
  // btnFreqRange and btnCalib start without a caption. UpdateRangeCaption and UpdateCalibInfo fill
  // them in during FormCreate.
  button(btnFreqRange, "btnFreqRange", QString(), &TMainForm::btnFreqRangeClick);
  btnFreqRange->setToolTip(QStringLiteral("Frequency range"));
  button(btnRun, "btnRun", QStringLiteral("Run"), &TMainForm::btnRunClick);
  btnRun->setToolTip(QStringLiteral("Run in current track"));
  button(btnStop, "btnStop", QStringLiteral("Stop"), &TMainForm::btnStopClick);
  btnStop->setToolTip(QStringLiteral("Stop the sweep (Esc)"));
  // Shown only while busy_, by UpdateControls.
  btnStop->hide();
  button(BitBtn2, "BitBtn2", QStringLiteral("View to range"), &TMainForm::BitBtn2Click);
  button(btnMeasure, "btnMeasure", QStringLiteral("Measure"), &TMainForm::btnMeasureClick);
  button(btnCalib, "btnCalib", QString(), &TMainForm::btnCalibClick);
  button(btnSetup, "btnSetup", QStringLiteral("Setup"), &TMainForm::btnSetupClick);
  button(BitBtn9, "BitBtn9", QStringLiteral("About"), &TMainForm::BitBtn9Click);

  // Popped up under btnCalib by btnCalibClick. Its two actions load or create a calibration.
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
    c->setChecked(true);
    connect(c, &QCheckBox::clicked, this,
            [this, handler] { Guard([=, this] { (this->*handler)(); }); });
    optLayout->addWidget(c);
  };
  check(cbSWRLimit, "cbSWRLimit", QStringLiteral("SWR <2"), &TMainForm::cbSWRLimitClick);
  check(cbSWR, "cbSWR", QStringLiteral("SWR"), &TMainForm::cbSWRClick);
  // R and X share cbSWRClick with SWR, which keeps at least one of the three curves on.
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
  // With built-in markers off, MarkerText supplies the marker texts and the double-click toggle
  // places the markers.
  GraphM->SetMarkersEnable(false); // markers follow the sweep's SWR: this window places them
  graphRow->addWidget(GraphM, 1);
  auto* column = new QWidget(central);
  graphRow->addWidget(column);
  BuildToolColumn(column);

  // The mouse readout and marker text run unguarded, while the double-click toggle goes through
  // Guard.
  GraphM->OnMouseMove = [this](TGraphM*, QMouseEvent* e) { GraphMMouseMove(e->pos()); };
  GraphM->OnMarkerGetText = [this](TGraphM*, int index, QString& text) {
    text = MarkerText(index);
  };
  GraphM->OnDblClick = [this](TGraphM*, QPoint pos) { Guard([=, this] { ToggleMarkerAt(pos); }); };

  BuildRangePanel();
  BuildFreqEditor();

  escShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Esc works anywhere in the application, but UpdateControls enables it only while busy_. Its
  // slot calls btnStopClick directly, without Guard.
  escShortcut_->setContext(Qt::ApplicationShortcut);
  escShortcut_->setEnabled(false);
  connect(escShortcut_, &QShortcut::activated, this, [this] { btnStopClick(); });

  resize(1100, 650);
}

void TMainForm::BuildToolColumn(QWidget* column) {
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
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
  // 1:1 first resets the Y axis to automatic scaling, then sets the XY scale to 100.
  tool("btnZoom100", QStringLiteral("1:1"), QStringLiteral("Zoom 100%"), [this] {
    GraphM->SetAutoScaleY();
    GraphM->SetScaleXY(100);
  });
  tool("btnZoomAuto", QStringLiteral("Auto"), QStringLiteral("Zoom auto"),
       [this] { GraphM->SetAutoScaleY(); });
  // The tools that open file dialogs are collected so UpdateControls can disable them while busy.
  dialogTools_.push_back(tool("btnSaveImage", QStringLiteral("Img"), QStringLiteral("Save image"),
                              [this] { SaveImageClick(); }));
  dialogTools_.push_back(tool("btnSaveTracks", QStringLiteral("Save"),
                              QStringLiteral("Save tracks"), [this] { SaveTracksClick(); }));
  dialogTools_.push_back(tool("btnLoadTracks", QStringLiteral("Load"),
                              QStringLiteral("Load tracks"), [this] { LoadTracksClick(); }));
  layout->addStretch(1);
}

void TMainForm::BuildRangePanel() {
  // A direct child of the window, not of a layout, so btnFreqRangeClick can float it over the
  // graph. Auto-fill keeps the graph from showing through.
  gbFreqRange = new QGroupBox(QStringLiteral(" Frequency range "), this);
  gbFreqRange->setObjectName(QStringLiteral("gbFreqRange"));
  gbFreqRange->setAutoFillBackground(true);
  auto* grid = new QGridLayout(gbFreqRange);
  auto edit = [&](QLineEdit*& e, const char* name, const QString& label, int row) {
    auto* l = new QLabel(label, gbFreqRange);
    e = new QLineEdit(gbFreqRange);
    e->setObjectName(QLatin1String(name));
    e->setMaximumWidth(90);
    l->setBuddy(e);
    grid->addWidget(l, row, 0);
    grid->addWidget(e, row, 1);
    // Enter in any of the three edits applies the range the same way OK does.
    connect(e, &QLineEdit::returnPressed, this,
            [this] { Guard([this] { btnFreqRangeOKClick(); }); });
  };
  edit(edStartFreq, "edStartFreq", QStringLiteral("Start, kHz"), 0);
  edit(edStopFreq, "edStopFreq", QStringLiteral("Stop, kHz"), 1);
  edit(edPoints, "edPoints", QStringLiteral("Points"), 2);
  btnFreqRangeOK = new QToolButton(gbFreqRange);
  btnFreqRangeOK->setObjectName(QStringLiteral("btnFreqRangeOK"));
  btnFreqRangeOK->setText(QStringLiteral("OK"));
  SpeedButton9 = new QToolButton(gbFreqRange);
  SpeedButton9->setObjectName(QStringLiteral("SpeedButton9"));
  SpeedButton9->setText(QStringLiteral("Cancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnFreqRangeOK);
  buttons->addWidget(SpeedButton9);
  grid->addLayout(buttons, 3, 0, 1, 2);
  connect(btnFreqRangeOK, &QToolButton::clicked, this,
          [this] { Guard([this] { btnFreqRangeOKClick(); }); });
  // Cancel only hides the panel. The edits are refilled the next time it opens.
  connect(SpeedButton9, &QToolButton::clicked, gbFreqRange, &QWidget::hide);
  gbFreqRange->adjustSize();
  gbFreqRange->hide();
  // Through eventFilter, focus on the start or stop edit attaches the digit editor.
  edStartFreq->installEventFilter(this);
  edStopFreq->installEventFilter(this);
}

void TMainForm::BuildFreqEditor() {
  // A boxed frame floating over the window. Its label uses a bold fixed-pitch font with no margin
  // or indent, so CharPos can turn a mouse x into a character index by dividing by one digit's
  // width.
  pnFreqEdit = new QFrame(this);
  pnFreqEdit->setObjectName(QStringLiteral("pnFreqEdit"));
  static_cast<QFrame*>(pnFreqEdit)->setFrameShape(QFrame::Box);
  pnFreqEdit->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(pnFreqEdit);
  row->setContentsMargins(4, 2, 4, 2);
  lbFreqEdit = new QLabel(pnFreqEdit);
  lbFreqEdit->setObjectName(QStringLiteral("lbFreqEdit"));
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setBold(true);
  f.setPointSize(16);
  lbFreqEdit->setFont(f);
  lbFreqEdit->setMargin(0);
  lbFreqEdit->setIndent(0);
  lbFreqEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lbFreqEdit->setToolTip(QStringLiteral("Wheel: change the digit; double-click: clear below it"));
  // Wheel and double-click events on the label are handled in eventFilter.
  lbFreqEdit->installEventFilter(this);
  row->addWidget(lbFreqEdit);
  row->addWidget(new QLabel(QStringLiteral("kHz"), pnFreqEdit));
  pnFreqEdit->hide();
}

void TMainForm::BuildDemoPanel() {
  // The panel works on the same link that OpenDevice opens.
  demoPanel_ = new TDemoPanel(link_, this);
  addDockWidget(Qt::RightDockWidgetArea, demoPanel_);
}

// Start-up: bands, the three curves, title, settings, the remembered calibration.
void TMainForm::FormCreate() {
  GraphM->Hilite1Color = kBandColor;
  GraphM->Hilite2Color = kSwrColor;
  // Cleared first so each band from the band file appears exactly once as a highlighted X span.
  GraphM->Hilite1.clear();
  for (const TBand& b : LoadBandFile(Std(options_.bandsPath)))
    GraphM->Hilite1.push_back({double(b.Lower), double(b.Upper)});

  const struct {
    const char* caption;
    TColor color;
    TAxis axis;
  } curves[] = {{"SWR", 0x0000FF, axLeft}, {"R", 0xFF0000, axRight}, {"X", 0x00FF00, axRight}};
  for (const auto& c : curves) {
    TCurve* curve = GraphM->Curves().Add();
    curve->SetCaption(c.caption);
    curve->SetColor(c.color);
    curve->SetAxis(c.axis);
    curve->SetThickLine(3);
    curve->SetVisible(false);
  }
  GraphM->NoteY = QStringLiteral("SWR");

  setWindowTitle(QStringLiteral("Tavrin Ohmfinch"));
  // Must run before the axis limits below, which use the range it loads.
  ReadSettings();
  // Until the first sweep the empty graph shows the range and the axes a sweep starts with.
  GraphM->SetMinXValue(double(range_start) * 1000);
  // The range is held in kHz and graph X is kHz × 1000. The default 1000..30000 kHz therefore
  // spans 1e6..3e7 on the axis.
  GraphM->SetMaxXValue(double(range_stop) * 1000);
  GraphM->SetMinYValue(1);
  GraphM->SetMaxYValue(2);
  GraphM->SetMinYRValue(0);
  GraphM->SetMaxYRValue(50);

  // A missing calibration file is skipped without a message.
  if (!cbFileName_.isEmpty() && QFileInfo::exists(cbFileName_)) {
    try {
      // Loading goes into a temporary and is moved in only on success, so a failing file leaves
      // calibration_ at its default.
      TVNACalibrationData loaded;
      loaded.LoadFromFile(Std(cbFileName_));
      calibration_ = std::move(loaded);
    } catch (const std::exception& e) {
      // Shown once the window is up; the window starts without a usable calibration.
      const QString message = QString::fromUtf8(e.what());
      QTimer::singleShot(0, this, [this, message] { prompts_.Error(this, message); });
    }
  }
  // Captions and enabled states are set last, once settings and calibration are known.
  UpdateRangeCaption();
  UpdateCalibInfo();
  UpdateControls();
}

void TMainForm::ReadSettings() {
  ini_.Load(Std(options_.settingsPath));
  // StrToFloatDef falls back to 50 (or 10) when the stored text is not a number.
  impedance_.SystemZ0 = text::StrToFloatDef(ini_.ReadString(kSettings, "SystemZ0", "50"), 50);
  impedance_.MaxSWRLimit = text::StrToFloatDef(ini_.ReadString(kSettings, "MaxSWRLimit", "10"), 10);
  cbFileName_ = Q(ini_.ReadString(kSettings, "CbFileName", ""));
  // Range values are in kHz, defaulting to 1000..30000 with 100 points.
  range_start = ini_.ReadInteger(kSettings, "range_start", 1000);
  range_stop = ini_.ReadInteger(kSettings, "range_stop", 30000);
  range_points = ini_.ReadInteger(kSettings, "range_points", 100);
  SetCheckBoxes(ini_.ReadBool(kSettings, "SWR_vis", true), ini_.ReadBool(kSettings, "R_vis", true),
                ini_.ReadBool(kSettings, "X_vis", true),
                ini_.ReadBool(kSettings, "SWRLimit", true));
  const QString port = Q(ini_.ReadString(kSettings, "port", ""));
  // An empty stored port leaves the combo's current text in place.
  if (!port.isEmpty())
    ComComboBox1->setCurrentText(port);
}

void TMainForm::SetCheckBoxes(bool swr, bool r, bool x, bool limit) {
  // While CBLock is set, cbSWRClick and cbSWRLimitClick return at once, so setting the boxes here
  // does not save or redraw.
  CBLock = true;
  cbSWR->setChecked(swr);
  cbRVal->setChecked(r);
  cbXVal->setChecked(x);
  cbSWRLimit->setChecked(limit);
  CBLock = false;
}

void TMainForm::SaveSettings() {
  // Every key is written and the whole file saved, so each caller persists the complete state, not
  // just what changed.
  ini_.WriteString(kSettings, "SystemZ0", text::FloatToStr(impedance_.SystemZ0));
  ini_.WriteString(kSettings, "MaxSWRLimit", text::FloatToStr(impedance_.MaxSWRLimit));
  ini_.WriteString(kSettings, "CbFileName", Std(cbFileName_));
  ini_.WriteInteger(kSettings, "range_start", range_start);
  ini_.WriteInteger(kSettings, "range_stop", range_stop);
  ini_.WriteInteger(kSettings, "range_points", range_points);
  // The port is stored as the combo's current text.
  ini_.WriteString(kSettings, "port", Std(ComComboBox1->currentText()));
  ini_.WriteBool(kSettings, "R_vis", cbRVal->isChecked());
  ini_.WriteBool(kSettings, "X_vis", cbXVal->isChecked());
  ini_.WriteBool(kSettings, "SWR_vis", cbSWR->isChecked());
  ini_.WriteBool(kSettings, "SWRLimit", cbSWRLimit->isChecked());
  ini_.SaveAs(Std(options_.settingsPath));
}

void TMainForm::Guard(const std::function<void()>& action) {
  // Only std::exception and its subclasses are caught, and their what() text is read as UTF-8.
  // Other thrown types pass through.
  try {
    action();
  } catch (const std::exception& e) {
    prompts_.Error(this, QString::fromUtf8(e.what()));
  }
}

// Device actions need an open port and no running command sequence.
void TMainForm::UpdateControls() {
  const bool open = link_.IsOpen();
  const bool idle = !busy_;
  // The port can change only while the link is closed and idle. Open/Close stays usable whenever
  // idle.
  ComComboBox1->setEnabled(!open && idle);
  btnOpenClose->setEnabled(idle);
  btnRun->setEnabled(open && idle);
  btnMeasure->setEnabled(open && idle);
  btnCalib->setEnabled(open && idle);
  btnSetup->setEnabled(open && idle);
  // A modal dialog opened from inside the sweep's event processing would hold the sweep up.
  BitBtn9->setEnabled(idle);
  for (QWidget* w : dialogTools_)
    w->setEnabled(idle);
  btnStop->setVisible(busy_);
  escShortcut_->setEnabled(busy_);
  // demoPanel_ exists only in demo mode, and it is usable only with an open port.
  if (demoPanel_ != nullptr)
    demoPanel_->setEnabled(open);
}

void TMainForm::closeEvent(QCloseEvent* e) {
  if (busy_) {
    // The sweep loop is below us on the stack: stop it, close when it has ended.
    closePending_ = true;
    link_.Abort();
    // The window stays for now. closePending_ records the request so it can be carried out when
    // the sweep ends.
    e->ignore();
    return;
  }
  QMainWindow::closeEvent(e);
}

// ---- Connection -------------------------------------------------------------------------------

void TMainForm::btnOpenCloseClick() {
  if (link_.IsOpen())
    CloseDevice();
  else
    OpenDevice();
}

void TMainForm::OpenDevice() {
  if (busy_ || link_.IsOpen())
    return;
  // busy_ is raised before the port opens, so all device actions stay disabled while the wait
  // below processes events.
  busy_ = true;
  UpdateControls();
  try {
    link_.OpenPort(ComComboBox1->currentText().trimmed(), Baud());
    QEventLoop settle; // the device may reset when DTR rises
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    // ExcludeUserInputEvents keeps clicks and keys from reaching the window during the 200 ms
    // wait, while timers and painting still run.
    settle.exec(QEventLoop::ExcludeUserInputEvents);
    const std::string version = VNAGetVersion(link_);
    // The firmware version text decides whether sweeps use QSweep.
    vnaState_.UseQSweep = UseQSweepFor(version);
    btnOpenClose->setText(QStringLiteral("Close"));
    setWindowTitle(QStringLiteral("Tavrin Ohmfinch [Firmware ") + Q(version) + "]");
    busy_ = false;
    UpdateControls();
    // Settings are saved only after the device has answered, so the stored port is one that
    // worked.
    SaveSettings();
  } catch (...) {
    // A device that does not identify itself is not ours to keep open.
    link_.ClosePort();
    busy_ = false;
    UpdateControls();
    // Rethrown so the caller's Guard shows the error after the port is closed and controls are
    // restored.
    throw;
  }
}

void TMainForm::CloseDevice() {
  link_.ClosePort();
  btnOpenClose->setText(QStringLiteral("Open"));
  setWindowTitle(QStringLiteral("Tavrin Ohmfinch"));
  UpdateControls();
}

// ---- Calibration --------------------------------------------------------------------------------

void TMainForm::NeedCalibration() const {
  // Only the presence of a chosen file name is checked.
  if (cbFileName_.isEmpty())
    throw Error("You need select/create calibration first");
}

void TMainForm::UpdateCalibInfo() {
  if (cbFileName_.isEmpty()) {
    btnCalib->setText(QStringLiteral("Calibration: <NONE>"));
    btnCalib->setToolTip(QString());
    return;
  }
  QString name = QFileInfo(cbFileName_).fileName();
  // Strips the last extension, so "ant.cvna" shows as "ant". A name whose only dot is its first
  // character stays whole, because dot must be above 0.
  if (const int dot = name.lastIndexOf('.'); dot > 0)
    name.truncate(dot);
  btnCalib->setText(QStringLiteral("Calibration: ") + name);
  // FreqMin and FreqMax are divided by 1000 to show MHz. For example, 1000 and 30000 show "Range
  // 1.0...30.0 MHz".
  btnCalib->setToolTip(QStringLiteral("Range ") +
                       Q(text::FormatFloat("#0.0", calibration_.FreqMin / 1000.0)) + "..." +
                       Q(text::FormatFloat("#0.0", calibration_.FreqMax / 1000.0)) + " MHz\n" +
                       "Step " + QString::number(calibration_.FreqStep) + " kHz");
}

void TMainForm::btnCalibClick() {
  // Pops the menu just below the button's lower-left corner.
  CalibPopupMenu->popup(btnCalib->mapToGlobal(QPoint(0, btnCalib->height())));
}

void TMainForm::Open1Click() {
  if (busy_)
    return;
  const QString name = prompts_.FileName(this, {QStringLiteral("Open calibration"),
                                                options_.programDir,
                                                QString(),
                                                {QStringLiteral("VNA calibration (*.cvna)")},
                                                false});
  if (name.isEmpty())
    return;
  TVNACalibrationData loaded;
  // If LoadFromFile throws, neither cbFileName_ nor calibration_ has changed yet, and Guard shows
  // the error.
  loaded.LoadFromFile(Std(name));
  cbFileName_ = name;
  calibration_ = std::move(loaded);
  UpdateCalibInfo();
  // The range is clipped into the new calibration's span. With a calibration of 2000..20000 kHz, a
  // range of 1000..30000 becomes 2000..20000.
  if (range_start < calibration_.FreqMin)
    range_start = calibration_.FreqMin;
  if (range_stop > calibration_.FreqMax)
    range_stop = calibration_.FreqMax;
  UpdateRangeCaption();
  SaveSettings();
}

// A new calibration from the wizard becomes current only once its file is written.
void TMainForm::New1Click() {
  if (busy_)
    return;
  TfrmCalibration wizard(link_, vnaState_, this);
  if (wizard.ShowModal() != QDialog::Accepted)
    return;
  const QString chosen = prompts_.FileName(this, {QStringLiteral("Save calibration"),
                                                  options_.programDir,
                                                  QStringLiteral("default"),
                                                  {QStringLiteral("VNA calibration (*.cvna)")},
                                                  true});
  if (chosen.isEmpty())
    return; // cancelling the save dialog discards the new calibration
  const QFileInfo info(chosen);
  // Forces the .cvna extension in the chosen folder. "ant.txt" and "ant" both become "ant.cvna",
  // and "a.b.c" becomes "a.b.cvna", since completeBaseName drops only the last suffix.
  const QString path = info.dir().filePath(info.completeBaseName() + QStringLiteral(".cvna"));
  // The file is written before cbFileName_ and calibration_ change, so a failed write leaves the
  // previous calibration current.
  wizard.CbData().SaveToFile(Std(path));
  cbFileName_ = path;
  calibration_ = wizard.CbData();
  UpdateCalibInfo();
  SaveSettings();
}

// ---- Range panel and digit editor
// -----------------------------------------------------------------

void TMainForm::UpdateRangeCaption() {
  const std::string sep = QLocale().groupSeparator().toStdString();
  // Uses the locale's group separator; with an English locale 30000 shows as "30,000".
  btnFreqRange->setText(Q(text::FormatFloat("#,##0", range_start, sep)) + " - " +
                        Q(text::FormatFloat("#,##0", range_stop, sep)) + " kHz");
}

void TMainForm::btnFreqRangeClick() {
  // The range button toggles the panel.
  if (gbFreqRange->isVisible()) {
    gbFreqRange->hide();
    return;
  }
  // Edits are refilled from the current range each time the panel opens, dropping any unapplied
  // typing.
  edStartFreq->setText(QString::number(range_start));
  edStopFreq->setText(QString::number(range_stop));
  edPoints->setText(QString::number(range_points));
  gbFreqRange->adjustSize();
  // Placed at the button's lower-left corner, mapped into window coordinates because the panel is
  // a child of the window.
  gbFreqRange->move(btnFreqRange->mapTo(this, QPoint(0, btnFreqRange->height())));
  gbFreqRange->show();
  gbFreqRange->raise();
}

void TMainForm::btnFreqRangeOKClick() {
  const int32_t start = text::StrToInt(Std(edStartFreq->text()));
  const int32_t stop = text::StrToInt(Std(edStopFreq->text()));
  const int32_t points = text::StrToInt(Std(edPoints->text()));
  // All checks run before any field changes, so a rejected entry leaves the range as it was. The
  // bounds come from calibration_, and stop equal to start passes.
  if (start < calibration_.FreqMin)
    throw Error("Invalid start freq");
  if (stop > calibration_.FreqMax)
    throw Error("Invalid stop freq");
  if (stop < start)
    throw Error("Invalid start/stop freq");
  if (points <= 0)
    throw Error("Invalid points count");
  range_start = start;
  range_stop = stop;
  range_points = points;
  gbFreqRange->hide();
  // The digit editor is hidden too, since Enter in a start or stop edit can apply the range while
  // the editor is open.
  pnFreqEdit->hide();
  UpdateRangeCaption();
  SaveSettings();
}

void TMainForm::BitBtn2Click() {
  // Converts the graph's visible X span back to kHz with round-half-even. For example, 1500500
  // becomes 1500.5 and rounds to 1500. edPoints and range_points are left alone.
  range_start = static_cast<int32_t>(text::RoundHalfEven(GraphM->scMinX / 1000.0));
  range_stop = static_cast<int32_t>(text::RoundHalfEven(GraphM->scMaxX / 1000.0));
  edStartFreq->setText(QString::number(range_start));
  edStopFreq->setText(QString::number(range_stop));
  UpdateRangeCaption();
  SaveSettings();
}

void TMainForm::ShowFreqEditor(QLineEdit* edit) {
  FreqEdit = edit;
  // Text that is not a number shows as 0. The label takes the "ddd.ddd" layout that DigitWeight
  // and LabelValue expect.
  const int32_t v = text::StrToIntDef(Std(edit->text()), 0);
  lbFreqEdit->setText(Q(text::ZeroPadGroups(v, {3, 3})));
  pnFreqEdit->adjustSize();
  // Placed 16 px right of the edit's lower-left corner, in window coordinates.
  pnFreqEdit->move(edit->mapTo(this, QPoint(16, edit->height())));
  pnFreqEdit->show();
  pnFreqEdit->raise();
}

int32_t TMainForm::LabelValue() const {
  QString digits = lbFreqEdit->text();
  // Reads the value back by dropping the point, so "012.345" becomes 12345. Unreadable text gives
  // 0.
  digits.remove('.');
  return text::StrToIntDef(Std(digits), 0);
}

void TMainForm::SetEditorValue(int32_t value) {
  // Keeps label and edit in step. With no edit attached, only the label changes.
  lbFreqEdit->setText(Q(text::ZeroPadGroups(value, {3, 3})));
  if (FreqEdit != nullptr)
    FreqEdit->setText(QString::number(value));
}

int TMainForm::CharPos(int x) const {
  // A position is x divided by one digit's width. At 12 px per digit, x = 50 gives position 4. A
  // zero width returns -1, which DigitWeight maps to 0.
  const int w = lbFreqEdit->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  return w > 0 ? x / w : -1;
}

bool TMainForm::DigitWheel(int pos, int direction) {
  const int32_t weight = DigitWeight(pos);
  if (FreqEdit == nullptr || weight == 0)
    return false;
  // One notch moves the pointed digit by its weight, clamped to the calibration range. At 12345,
  // position 4 upward gives 12445, and at FreqMax an upward turn stays at FreqMax. The sum is
  // taken in 64 bits before clamping.
  const int64_t v = LabelValue();
  const int64_t next = direction > 0 ? std::min<int64_t>(v + weight, calibration_.FreqMax)
                                     : std::max<int64_t>(v - weight, calibration_.FreqMin);
  SetEditorValue(static_cast<int32_t>(next));
  return true;
}

bool TMainForm::DigitDoubleClick(int pos) {
  const int32_t weight = DigitWeight(pos);
  if (FreqEdit == nullptr || weight == 0)
    return false;
  const int32_t v = LabelValue();
  // Clears every digit below the pointed one. 12345 at position 2 (weight 1000) gives 12000, which
  // is raised to FreqMin if it falls below it.
  SetEditorValue(std::max(v - v % weight, calibration_.FreqMin));
  return true;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edStartFreq || watched == edStopFreq) {
    if (e->type() == QEvent::FocusIn) {
      ShowFreqEditor(static_cast<QLineEdit*>(watched));
    } else if (e->type() == QEvent::FocusOut) {
      // Leaving the edit detaches the editor, so wheel and double-click on the label no longer
      // change anything.
      FreqEdit = nullptr;
      pnFreqEdit->hide();
    }
  } else if (watched == lbFreqEdit) {
    if (e->type() == QEvent::Wheel) {
      auto* w = static_cast<QWheelEvent*>(e);
      const int dy = w->angleDelta().y();
      if (dy != 0)
        DigitWheel(CharPos(int(w->position().x())), dy > 0 ? 1 : -1);
      return true; // the wheel over the label is ours
    }
    if (e->type() == QEvent::MouseButtonDblClick) {
      DigitDoubleClick(CharPos(static_cast<QMouseEvent*>(e)->pos().x()));
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

// ---- Display check boxes
// -------------------------------------------------------------------------

void TMainForm::cbSWRClick() {
  if (CBLock)
    return;
  // Unchecking the last of the three curves turns all three back on, leaving the SWR limit box
  // unchanged.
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
  // Indices follow the curve order set in FormCreate.
  GraphM->Curves()[0]->SetVisible(cbSWR->isChecked());
  GraphM->Curves()[1]->SetVisible(cbRVal->isChecked());
  GraphM->Curves()[2]->SetVisible(cbXVal->isChecked());
}

// ---- Secondary windows
// ------------------------------------------------------------------------------

void TMainForm::btnSetupClick() {
  if (busy_)
    return;
  TfrmSetup setup(link_, impedance_, prompts_, this);
  setup.exec();
  // After the setup dialog closes, the device is told to stop. The shown data and highlights are
  // then redrawn with the current impedance_ settings.
  VNAStop(link_);
  SaveSettings();
  ShowMeasuredData();
  HiliteGraph();
}

void TMainForm::btnMeasureClick() {
  if (busy_)
    return;
  // Throws when no calibration file is chosen, and Guard shows the message.
  NeedCalibration();
  // Modal: the main window sends nothing while the spot window's worker owns the link.
  ShowMeasureWindow(this, link_, calibration_, impedance_, ini_, options_.programDir);
}

void TMainForm::BitBtn9Click() {
  TfrmAbout about(this);
  about.exec();
}

} // namespace rf
