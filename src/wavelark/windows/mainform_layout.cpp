// TMainForm: the widgets of the window, their signals and their enabled states.
#include "mainform.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "aboutform.h"
#include "portlist.h"
#include "spotmeasure.h"
#include "text/numtext.h"
#include "tracksform.h"

namespace rf::wavelark {

namespace {

// The tooltip is set only for a non-empty hint.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption,
                    const QString& hint = QString()) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  if (!hint.isEmpty())
    b->setToolTip(hint);
  return b;
}

// Side buttons show only their text, take their caption as tooltip, and keep a fixed height in the
// column beside the graph.
QToolButton* SideButton(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(caption);
  b->setToolTip(caption);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return b;
}

// Lets a push button of the top row narrow from the style's usual width down to its longest
// caption, so the row fits a small screen also while the Stop button is shown.
void Compact(QPushButton* b, const QString& longest = QString()) {
  // The 16 pixels are the padding added around the caption text. For a button whose caption
  // changes, `longest` gives the widest one.
  const QString text = longest.isEmpty() ? b->text() : longest;
  b->setMinimumWidth(b->fontMetrics().horizontalAdvance(text) + 16);
}

// Sets the object name (tests and settings find widgets by it) and returns the widget for
// assignment in one expression.
template <class T> T* Named(T* w, const char* name) {
  w->setObjectName(name);
  return w;
}

} // namespace

// The detector, range, statistic and digit-editor panels are built last. They are children of the
// central widget but not in its layout, so they float over the graph where the Show functions move
// them.
void TMainForm::BuildLayout() {
  auto* central = new QWidget(this);
  central->setObjectName("centralWidget");
  setCentralWidget(central);
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(4, 4, 4, 4);
  v->setSpacing(3);
  auto* top = new QWidget(central);
  BuildTopRow(top);
  v->addWidget(top);
  // A single space rather than an empty text, presumably so the label keeps its line height before
  // the first readout.
  lbCurPos = Named(new QLabel(" ", central), "lbCurPos");
  lbCurPos->setAlignment(Qt::AlignCenter);
  QFont bold = lbCurPos->font();
  bold.setBold(true);
  lbCurPos->setFont(bold);
  v->addWidget(lbCurPos);
  auto* area = new QWidget(central);
  BuildGraphArea(area);
  // Stretch 1: the graph area takes all height the top row and readout do not use.
  v->addWidget(area, 1);
  BuildDetectorPanel();
  BuildRangePanel();
  BuildStatBox();
  BuildFreqOverlay();
  resize(1000, 620);
}

void TMainForm::BuildTopRow(QWidget* top) {
  auto* h = new QHBoxLayout(top);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(new QLabel("Port", top));
  ComComboBox1 = Named(new TPortList(top), "ComComboBox1");
  ComComboBox1->setMinimumContentsLength(12);
  // Long port names (a simulator's terminal) must not widen the window.
  ComComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // A default port until ReadSettings sets a stored one.
  SetPortName("COM1");
  h->addWidget(ComComboBox1);
  BitBtn1 = Button(top, "BitBtn1", "Open");
  h->addWidget(BitBtn1);

  auto* dr = new QVBoxLayout;
  dr->setSpacing(1);
  btnDetector = Button(top, "btnDetector", "RF Narrow", "Detector mode");
  btnFreqRange = Button(top, "btnFreqRange", QString(), "Frequency range");
  btnDetector->setMinimumWidth(190);
  dr->addWidget(btnDetector);
  dr->addWidget(btnFreqRange);
  h->addLayout(dr);

  PageControl1 = Named(new QTabWidget(top), "PageControl1");
  auto* manual = new QWidget;
  auto* mh = new QHBoxLayout(manual);
  mh->setContentsMargins(2, 2, 2, 2);
  BitBtn3 = Button(manual, "BitBtn3", "Run", "Run in current track");
  BitBtn4 = Button(manual, "BitBtn4", "New", "Run as new track");
  btnKeepLast = Button(manual, "btnKeepLast", "Keep last", "Delete all tracks and keep only last");
  btnClear = Button(manual, "btnClear", "Clear", "Delete all tracks");
  btnClearMarks = Button(manual, "btnClearMarks", "Clear marks");
  BitBtn2 = Button(manual, "BitBtn2", "View to range");
  BitBtn5 = Button(manual, "BitBtn5", "Details", "Add extra points to current view");
  btnTools = Button(manual, "btnTools", "Tools");
  btnStop = Button(manual, "btnStop", "Stop", "Stop the sweep (Esc)");
  // The Stop button keeps its place while hidden, so a job starting (connecting, a sweep)
  // does not widen the window.
  QSizePolicy stopPolicy = btnStop->sizePolicy();
  stopPolicy.setRetainSizeWhenHidden(true);
  btnStop->setSizePolicy(stopPolicy);
  // Hidden at start; UpdateControls shows it only while a job runs outside a repeat run.
  btnStop->hide();
  for (QPushButton* b : {BitBtn3, BitBtn4, btnKeepLast, btnClear, btnClearMarks, BitBtn2, BitBtn5,
                         btnTools, btnStop})
    mh->addWidget(b);
  PageControl1->addTab(manual, "Manual");

  auto* repeat = new QWidget;
  auto* rh = new QHBoxLayout(repeat);
  rh->setContentsMargins(2, 2, 2, 2);
  btnStartStop = Button(repeat, "btnStartStop", "Start");
  btnPause = Button(repeat, "btnPause", "Pause");
  btnPause->setCheckable(true);
  btnTrackLimit = Button(repeat, "btnTrackLimit", "Tracks limit = 4");
  rh->addWidget(btnStartStop);
  rh->addWidget(btnPause);
  rh->addWidget(btnTrackLimit);
  rh->addStretch();
  PageControl1->addTab(repeat, "Repeat");
  h->addWidget(PageControl1);
  h->addStretch();

  btnVNA = Button(top, "btnVNA", "VNA", "Impedance measure");
  btnVNA->setEnabled(false);
  h->addWidget(btnVNA);
  btnAbout = Button(top, "btnAbout", "About");
  h->addWidget(btnAbout);

  // The track-limit choices, exclusive through the action group. Each action carries its number as
  // data, and 4 is checked to match the initial caption.
  pmTrackLimit = new QMenu(this);
  pmTrackLimit->setObjectName("pmTrackLimit");
  auto* group = new QActionGroup(pmTrackLimit);
  for (int n : {1, 2, 3, 4, 6, 8, 10, 15, 20, 25, 30}) {
    QAction* a = pmTrackLimit->addAction(QString::number(n));
    a->setCheckable(true);
    a->setChecked(n == 4);
    a->setData(n);
    group->addAction(a);
  }
  pmTools = new QMenu(this);
  pmTools->setObjectName("pmTools");
  miFilterParameters = pmTools->addAction("Filter parameters");
  miFilterParameters->setObjectName("miFilterParameters");

  for (QPushButton* b : {BitBtn3, BitBtn4, btnKeepLast, btnClear, btnClearMarks, BitBtn2, BitBtn5,
                         btnTools, btnStop, btnPause, btnVNA, btnAbout})
    Compact(b);
  // BitBtn1 switches between "Open" and "Close", so it is sized for "Close".
  Compact(BitBtn1, "Close");
  Compact(btnStartStop, "Start");
  // "30" is the largest choice of the menu, so this caption is the widest one the button shows.
  Compact(btnTrackLimit, "Tracks limit = 30");
}

void TMainForm::BuildGraphArea(QWidget* area) {
  auto* h = new QHBoxLayout(area);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  GraphM = Named(new TGraphM(area), "GraphM");
  // Start view of 1 MHz to 30 MHz and -40 to 5 on Y; SwrToggled returns to the same Y range when
  // SWR is switched off.
  GraphM->SetMinXValue(1000000);
  GraphM->SetMaxXValue(30000000);
  GraphM->SetMinYValue(-40);
  GraphM->SetMaxYValue(5);
  GraphM->SetMaxYRValue(100);
  GraphM->SetGridX(true);
  GraphM->SetGridY(true);
  GraphM->SetMarkersEnable(true);
  // The X-axis scale mode.
  GraphM->SetScaleMode(smX);
  GraphM->SetDecimalHint(1);
  h->addWidget(GraphM, 1);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  btnNavigator = SideButton(area, "btnNavigator", "Navigator");
  btnNavigator->setCheckable(true);
  btnZoom100 = SideButton(area, "btnZoom100", "Zoom 100%");
  btnZoomAuto = SideButton(area, "btnZoomAuto", "Zoom auto");
  btnEditTracks = SideButton(area, "btnEditTracks", "Edit tracks");
  btnSaveImage = SideButton(area, "btnSaveImage", "Save image");
  btnSaveTracks = SideButton(area, "btnSaveTracks", "Save tracks");
  btnLoadTracks = SideButton(area, "btnLoadTracks", "Load tracks");
  for (QToolButton* b : {btnNavigator, btnZoom100, btnZoomAuto, btnEditTracks, btnSaveImage,
                         btnSaveTracks, btnLoadTracks})
    col->addWidget(b);
  col->addStretch();
  h->addLayout(col);
}

void TMainForm::BuildDetectorPanel() {
  gbDetector = Named(new QGroupBox(" Mesurement ", centralWidget()), "gbDetector");
  gbDetector->setAutoFillBackground(true);
  auto* v = new QVBoxLayout(gbDetector);
  // These five radio buttons share gbDetector as parent and so are mutually exclusive. The two
  // frequency buttons are children of gbDetFreq and form a separate choice.
  rbDetAF = Named(new QRadioButton("AF --> Wide", gbDetector), "rbDetAF");
  rbDetWide = Named(new QRadioButton("RF --> Wide", gbDetector), "rbDetWide");
  rbDetNarrow = Named(new QRadioButton("RF --> Narrow 50R", gbDetector), "rbDetNarrow");
  rbDetNarrowHiZ = Named(new QRadioButton("RF --> Narrow HiZ", gbDetector), "rbDetNarrowHiZ");
  rbDetVNA = Named(new QRadioButton("RF VNA", gbDetector), "rbDetVNA");
  rbDetNarrow->setChecked(true);
  // Enabled by ApplyModelControls only when the session reports VNA.
  rbDetVNA->setEnabled(false);
  for (QRadioButton* r : {rbDetAF, rbDetWide, rbDetNarrow, rbDetNarrowHiZ, rbDetVNA})
    v->addWidget(r);
  gbDetFreq = Named(new QGroupBox(" at frequency ", gbDetector), "gbDetFreq");
  auto* fv = new QVBoxLayout(gbDetFreq);
  rbSameFreq = Named(new QRadioButton("Same as output", gbDetFreq), "rbSameFreq");
  rbConstFreq = Named(new QRadioButton("Constant", gbDetFreq), "rbConstFreq");
  rbSameFreq->setChecked(true);
  // Hidden at start because "Same as output" is checked; UpdateDetFreqGroup shows it for
  // "Constant".
  edDetFreq = Named(new QLineEdit(gbDetFreq), "edDetFreq");
  edDetFreq->hide();
  fv->addWidget(rbSameFreq);
  auto* ch = new QHBoxLayout;
  ch->addWidget(rbConstFreq);
  ch->addWidget(edDetFreq);
  fv->addLayout(ch);
  v->addWidget(gbDetFreq);
  cbSWR = Named(new QCheckBox("  Convert to SWR", gbDetector), "cbSWR");
  cbZMeasure = Named(new QCheckBox("  Measure |Z|", gbDetector), "cbZMeasure");
  // Made visible by ApplyModelControls for models with the Z bridge.
  cbZMeasure->hide();
  v->addWidget(cbSWR);
  v->addWidget(cbZMeasure);
  auto* bh = new QHBoxLayout;
  btnDetOK = Button(gbDetector, "btnDetOK", "OK");
  btnDetCancel = Button(gbDetector, "btnDetCancel", "Cancel");
  bh->addWidget(btnDetOK);
  bh->addWidget(btnDetCancel);
  v->addLayout(bh);
  gbDetector->setFixedWidth(230);
  gbDetector->hide();
}

void TMainForm::BuildRangePanel() {
  gbFreqRange = Named(new QGroupBox(" Frequency range ", centralWidget()), "gbFreqRange");
  gbFreqRange->setAutoFillBackground(true);
  auto* g = new QGridLayout(gbFreqRange);
  edStartFreq = Named(new QLineEdit(gbFreqRange), "edStartFreq");
  edStopFreq = Named(new QLineEdit(gbFreqRange), "edStopFreq");
  edPoints = Named(new QLineEdit(gbFreqRange), "edPoints");
  g->addWidget(new QLabel("Start freq", gbFreqRange), 0, 0);
  g->addWidget(edStartFreq, 0, 1);
  g->addWidget(new QLabel("Stop freq", gbFreqRange), 1, 0);
  g->addWidget(edStopFreq, 1, 1);
  g->addWidget(new QLabel("Points", gbFreqRange), 2, 0);
  g->addWidget(edPoints, 2, 1);
  cbAtt = Named(new QCheckBox("Attenuator 20dB", gbFreqRange), "cbAtt");
  // Made visible by ApplyModelControls for models with an attenuator, which also grows the panel
  // to 158 pixels.
  cbAtt->hide();
  g->addWidget(cbAtt, 3, 0, 1, 2);
  auto* bh = new QHBoxLayout;
  btnFreqRangeOK = Button(gbFreqRange, "btnFreqRangeOK", "OK");
  btnFreqRangeCancel = Button(gbFreqRange, "btnFreqRangeCancel", "Cancel");
  bh->addWidget(btnFreqRangeOK);
  bh->addWidget(btnFreqRangeCancel);
  g->addLayout(bh, 4, 0, 1, 2);
  // The fixed height of 138 fits the rows without the attenuator check box.
  gbFreqRange->setFixedSize(230, 138);
  gbFreqRange->hide();
}

// A floating box for the statistic text, hidden until filled and closed by its "x" button.
void TMainForm::BuildStatBox() {
  gbStat = Named(new QGroupBox(" Statistic ", centralWidget()), "gbStat");
  gbStat->setAutoFillBackground(true);
  auto* v = new QVBoxLayout(gbStat);
  btnStatClose = Button(gbStat, "btnStatClose", "x");
  btnStatClose->setFixedSize(18, 18);
  v->addWidget(btnStatClose, 0, Qt::AlignRight);
  lbStat = Named(new QLabel(gbStat), "lbStat");
  // The text can be selected with the mouse, so it can be copied.
  lbStat->setTextInteractionFlags(Qt::TextSelectableByMouse);
  v->addWidget(lbStat);
  gbStat->hide();
}

void TMainForm::BuildFreqOverlay() {
  // Like the panels, the digit editor floats over the central widget.
  pnFreqEdit = new TFreqDigitEdit(centralWidget(), {3, 3, 3});
  lbFreqEdit = pnFreqEdit->Label();
  // The range is read from the session each time it is needed, so it follows a detector mode
  // changed later.
  pnFreqEdit->SetRange([this] {
    return std::pair<int64_t, int64_t>{session_->ModeMinFreq(), session_->ModeMaxFreq()};
  });
  // Only the start and stop fields get the digit editor; the points field is plain text.
  pnFreqEdit->Attach(edStartFreq);
  pnFreqEdit->Attach(edStopFreq);
}

void TMainForm::ConnectSignals() {
  // Every click handler runs through Guard, so a thrown error becomes a message and never leaves
  // the slot.
  auto on = [this](QAbstractButton* b, auto fn) {
    connect(b, &QAbstractButton::clicked, this, [this, fn] { Guard(fn); });
  };
  on(BitBtn1, [this] { ConnectOrDisconnect(); });
  on(btnDetector, [this] { ShowDetectorPanel(); });
  on(btnFreqRange, [this] { ShowRangePanel(); });
  on(btnDetOK, [this] { DetectorOK(); });
  on(btnDetCancel, [this] { gbDetector->hide(); });
  on(btnFreqRangeOK, [this] { FreqRangeOK(); });
  on(btnFreqRangeCancel, [this] { gbFreqRange->hide(); });
  on(BitBtn3, [this] { Run(); });
  on(BitBtn4, [this] { New(); });
  on(BitBtn5, [this] { Details(); });
  on(btnKeepLast, [this] { KeepLast(); });
  on(btnClear, [this] { Clear(); });
  on(btnClearMarks, [this] { GraphM->ClearMarkers(); });
  on(BitBtn2, [this] { ViewToRange(); });
  on(btnStop, [this] { AbortSweep(); });
  // One button starts and stops; the engine's repeat state picks which at the moment of the click.
  on(btnStartStop, [this] { engine_->RepeatActive() ? StopRepeat() : StartRepeat(); });
  on(btnStatClose, [this] { gbStat->hide(); });
  on(btnVNA, [this] { ShowSpotMeasure(); });
  on(btnAbout, [this] {
    TAboutForm about(this);
    about.exec();
  });
  on(btnTools, [this] {
    UpdateToolsMenu();
    pmTools->popup(btnTools->mapToGlobal(QPoint(0, btnTools->height())));
  });
  on(btnTrackLimit, [this] {
    pmTrackLimit->popup(btnTrackLimit->mapToGlobal(QPoint(0, btnTrackLimit->height())));
  });
  // The check marks are set from the session before each showing, so a limit read from the
  // settings is the checked one.
  connect(pmTrackLimit, &QMenu::aboutToShow, this, [this] {
    for (QAction* a : pmTrackLimit->actions())
      a->setChecked(a->data().toInt() == session_->track_limit);
  });
  // The chosen number comes from the action's data, not its text.
  connect(pmTrackLimit, &QMenu::triggered, this, [this](QAction* a) {
    session_->track_limit = a->data().toInt();
    UpdateCaptions();
  });
  connect(miFilterParameters, &QAction::triggered, this,
          [this] { Guard([this] { FilterParameters(); }); });
  connect(pmTools, &QMenu::aboutToShow, this, [this] { UpdateToolsMenu(); });

  ConnectGraphButtons();

  // Toggling either frequency button or any detector button re-decides which frequency controls
  // are shown.
  connect(rbSameFreq, &QRadioButton::toggled, this, [this] { UpdateDetFreqGroup(); });
  for (QRadioButton* r : {rbDetAF, rbDetWide, rbDetNarrow, rbDetNarrowHiZ, rbDetVNA})
    connect(r, &QRadioButton::toggled, this, [this] { UpdateDetFreqGroup(); });
  // Enter in an entry field acts as the panel's OK button, through Guard like the buttons.
  connect(edDetFreq, &QLineEdit::returnPressed, this, [this] { Guard([this] { DetectorOK(); }); });
  for (QLineEdit* e : {edStartFreq, edStopFreq, edPoints})
    connect(e, &QLineEdit::returnPressed, this, [this] { Guard([this] { FreqRangeOK(); }); });
  // clicked fires only for user clicks, not for setChecked from code, so loading state never
  // clears the tracks.
  connect(cbSWR, &QCheckBox::clicked, this, [this] { SwrToggled(); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
    // Going back to the Manual tab ends a running repeat run.
    if (page == 0 && engine_->RepeatActive())
      Guard([this] { StopRepeat(); });
  });
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Application-wide, so Esc also aborts while another window of the program, such as the tracks
  // window, has focus.
  esc->setContext(Qt::ApplicationShortcut);
  connect(esc, &QShortcut::activated, this, [this] { AbortSweep(); });

  // Both callbacks capture this; the destructor clears the marker callback.
  GraphM->OnMouseMove = [this](TGraphM*, QMouseEvent* e) {
    UpdateReadout(e->position().toPoint());
  };
  GraphM->OnMarkerGetText = [this](TGraphM*, int index, QString& text) {
    text = MarkerText(index);
  };
}

// The column of buttons beside the graph: view, track list, pictures and track files.
void TMainForm::ConnectGraphButtons() {
  auto on = [this](QAbstractButton* b, auto fn) {
    connect(b, &QAbstractButton::clicked, this, [this, fn] { Guard(fn); });
  };
  on(btnNavigator, [this] { GraphM->SetNavigator(!GraphM->Navigator()); });
  on(btnZoom100, [this] { GraphM->SetScaleXY(100); });
  on(btnZoomAuto, [this] { GraphM->SetAutoScaleY(); });
  on(btnEditTracks, [this] {
    frmTracks->show();
    frmTracks->raise();
  });
  on(btnSaveImage, [this] {
    const QString name = QFileDialog::getSaveFileName(this, "Save image", QString(),
                                                      "JPEG Image File (*.jpg);;PNG (*.png)");
    if (name.isEmpty())
      return;
    // A name with a .jpg, .jpeg or .png ending (any case) is kept; otherwise ".jpg" is added, e.g.
    // "sweep" becomes "sweep.jpg".
    const bool hasExt = name.endsWith(".jpg", Qt::CaseInsensitive) ||
                        name.endsWith(".jpeg", Qt::CaseInsensitive) ||
                        name.endsWith(".png", Qt::CaseInsensitive);
    SaveImage(hasExt ? name : name + ".jpg");
  });
  on(btnSaveTracks, [this] {
    const QString name = QFileDialog::getSaveFileName(this, "Save tracks", QString(),
                                                      "Track files (*.trk);;All files (*)");
    if (name.isEmpty())
      return;
    // ".trk" is added only when the name has no suffix at all, so "a.txt" is saved as it is.
    SaveTracks(QFileInfo(name).suffix().isEmpty() ? name + ".trk" : name);
  });
  on(btnLoadTracks, [this] {
    const QString name = QFileDialog::getOpenFileName(this, "Load tracks", QString(),
                                                      "Track files (*.trk);;All files (*)");
    // A cancelled dialog gives an empty name and loads nothing.
    if (!name.isEmpty())
      LoadTracks(name);
  });
}

void TMainForm::ConnectRunner() {
  TJobRunner& runner = session_->Runner;
  // Each busy change re-decides the enabled states. When the runner becomes idle during a pending
  // close, the close goes on with FinishClose.
  connect(&runner, &TJobRunner::BusyChanged, this, [this](bool busy) {
    UpdateControls();
    if (!busy && closing_)
      FinishClose();
  });
  // Every failing job's text goes to OnError, which is why completion handlers return without
  // reporting on failure.
  connect(&runner, &TJobRunner::JobFailed, this, [this](const QString&, const QString& text) {
    if (OnError)
      OnError(text);
  });
  // The checkable Pause button holds the runner paused while it stays down.
  connect(btnPause, &QPushButton::toggled, this,
          [this](bool on) { session_->Runner.SetPaused(on); });
}

// "VNA": the shared spot window. Its readings are a job of the runner while it is open, so
// the busy guard holds; the list it keeps goes back into the settings file when it closes.
void TMainForm::ShowSpotMeasure() {
  TSession& s = *session_;
  // Opens only with an open link, a model with VNA, and nothing else using the link.
  if (!s.Link.IsOpen() || !s.VNA_Enabled || Busy() || RepeatRunning())
    return;
  // Kept as a member because the window writes its list to it after this function has returned;
  // each opening replaces it.
  spotIni_ = std::make_unique<text::IniFile>(s.SettingsFile.toStdString());
  spotForm_ = ShowMeasureWindow(this, s.Runner, s.CurrentCalibration, s.Impedance, *spotIni_,
                                QFileInfo(s.SettingsFile).absolutePath());
  // Counted by Busy(), so the other controls are disabled while the window has the link.
  spotOpen_ = true;
  UpdateControls();
  // When the window finishes, the controls return, and a close that waited for it goes on.
  connect(spotForm_, &QDialog::finished, this, [this] {
    spotOpen_ = false;
    UpdateControls();
    if (closing_)
      FinishClose();
  });
}

void TMainForm::SwrToggled() {
  // The tracks are deleted because SWR and level values do not share a Y scale. SWR views run from
  // 1 to 4, level views from -40 to 5.
  GraphM->Curves().Clear();
  GraphM->SetScaleXY(100);
  if (cbSWR->isChecked()) {
    GraphM->SetMinYValue(1);
    GraphM->SetMaxYValue(4);
  } else {
    GraphM->SetMinYValue(-40);
    GraphM->SetMaxYValue(5);
  }
  UpdateTracks();
}

void TMainForm::UpdateToolsMenu() {
  // Only for level tracks: not when converting to SWR and not in VNA mode.
  miFilterParameters->setEnabled(!cbSWR->isChecked() && session_->det_mode != mdVNA);
}

void TMainForm::UpdateControls() {
  // Busy() covers both a runner job and the open spot window; the repeat state is read from the
  // engine.
  const bool open = session_->Link.IsOpen();
  const bool busy = Busy();
  const bool repeat = engine_->RepeatActive();
  const bool idle = !busy && !repeat;
  // The port can change only while closed and idle.
  ComComboBox1->setEnabled(!open && idle);
  BitBtn1->setEnabled(idle);
  btnDetector->setEnabled(idle);
  btnFreqRange->setEnabled(idle);
  // The panels change what a running sweep writes ("Convert to SWR" deletes the tracks).
  gbDetector->setEnabled(idle);
  gbFreqRange->setEnabled(idle);
  btnVNA->setEnabled(open && idle && session_->VNA_Enabled);
  for (QWidget* w : {static_cast<QWidget*>(BitBtn3), static_cast<QWidget*>(BitBtn4),
                     static_cast<QWidget*>(BitBtn5)})
    w->setEnabled(open && idle);
  for (QWidget* w : {static_cast<QWidget*>(btnKeepLast), static_cast<QWidget*>(btnClear),
                     static_cast<QWidget*>(btnLoadTracks), static_cast<QWidget*>(BitBtn2)})
    w->setEnabled(idle);
  // While a repeat run is active the button stays enabled, so it can stop the run; starting needs
  // an open link and no job.
  btnStartStop->setEnabled(repeat || (open && !busy));
  btnTrackLimit->setEnabled(!repeat);
  // Stop is for single sweeps only; a repeat run is ended by its own button.
  btnStop->setVisible(busy && !repeat);
  // The tracks window can edit only while no sweep writes tracks.
  if (frmTracks)
    frmTracks->SetEditable(idle);
}

} // namespace rf::wavelark
