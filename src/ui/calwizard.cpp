/*
 * Runs the dialog that records the open, load and short sweeps for a new calibration, and opens or
 * saves calibration files. A step button validates the frequency grid and the method and locks
 * them (ValidateAndLock), then TakeSweep hands a sweep job to the runner. StepEnded stores the
 * points on the step and re-enables the controls. Save turns the three sweeps into terms and
 * accepts, and NewCalibration's finished handler then asks for a file. The busy_ flag, set for the
 * length of a sweep, blocks other steps, Save, Cancel and closing the window.
 */
#include "calwizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>
#include <cstdint>
#include <limits>

#include "base/errors.h"
#include "jobrunner.h"
#include "progressdlg.h"
#include "serial/linelink.h"
#include "text/numtext.h"
#include "vna/vnasweep.h"

namespace rf {

namespace {

constexpr double kOslLoadOhms = 50; // the plain method's load, whatever the program's Z0

// Both values are printed with %d, so each pattern takes exactly two integer fields.
QString Fmt(const char* pattern, int32_t a, int32_t b) {
  return QString::asprintf(pattern, a, b);
}

int32_t IntOf(const QLineEdit* edit) {
  return text::StrToInt(edit->text().toStdString());
}

double FloatOf(const QLineEdit* edit) {
  return text::StrToFloat(edit->text().toStdString());
}

// The check mark a step button shows once its sweep is stored (drawn here: icon themes do
// not have one on every platform).
QIcon CheckMarkIcon() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor(0, 150, 0), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  QPainterPath path;
  path.moveTo(6, 17);
  path.lineTo(13, 25);
  path.lineTo(26, 8);
  p.drawPath(path);
  return QIcon(pm);
}

// "file.txt" -> "file.cvna", "default" -> "default.cvna"; folders with dots stay as they are.
QString WithCvnaExtension(const QString& path) {
  const QFileInfo info(path);
  const QString suffix = info.suffix();
  QString base = path;
  if (!suffix.isEmpty())
    base.chop(suffix.size() + 1);
  return base + ".cvna";
}

} // namespace

// Modal: returns once the user dismisses the box.
void ShowErrorBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text,
                  QMessageBox::Ok, parent);
  box.exec();
}

// rbLoad3Click shows the OSL texts for the checked OSL button. UpdateSaveButton disables Save,
// since no step has data yet.
TfrmCalibration::TfrmCalibration(TJobRunner& runner, const TVNAState& state, QWidget* parent)
    : QDialog(parent), runner_(runner), state_(state) {
  setObjectName(QStringLiteral("frmCalibration"));
  setWindowTitle(QStringLiteral("New calibration"));
  BuildControls();
  // Called directly because rbOSL_ was checked before its toggled signal was connected, so no
  // signal ran for that first state.
  rbLoad3Click();
  UpdateSaveButton();
}

void TfrmCalibration::BuildControls() {
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  auto edit = [&](const char* name, const char* initial) {
    auto* e = new QLineEdit(QString::fromLatin1(initial), this);
    named(e, name);
    e->setMaximumWidth(110);
    return e;
  };
  edStart_ = edit("edStart", "1000");
  edStop_ = edit("edStop", "40000");
  edStep_ = edit("edStep", "100");
  rbOSL_ = new QRadioButton(QStringLiteral("OSL"), this);
  named(rbOSL_, "rbOSL");
  rbLoad3_ = new QRadioButton(QStringLiteral("OSL custom loads"), this);
  named(rbLoad3_, "rbLoad3");
  rbOSL_->setChecked(true);
  // Both buttons report a toggle, so one switch of method calls rbLoad3Click twice; the second
  // call sets the same page.
  connect(rbOSL_, &QRadioButton::toggled, this, [this] { rbLoad3Click(); });
  connect(rbLoad3_, &QRadioButton::toggled, this, [this] { rbLoad3Click(); });

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Start frequency, kHz"), this), 0, 0);
  grid->addWidget(edStart_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Stop frequency, kHz"), this), 1, 0);
  grid->addWidget(edStop_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Calibration step, kHz"), this), 2, 0);
  grid->addWidget(edStep_, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("Calibration type"), this), 3, 0);
  auto* types = new QHBoxLayout;
  types->addWidget(rbOSL_);
  types->addWidget(rbLoad3_);
  types->addStretch();
  grid->addLayout(types, 3, 1, 1, 2);
  grid->setColumnStretch(2, 1);

  // Step rows: the instruction (plain texts, or the custom-load panel over them) and the
  // step's button, row by row at the buttons' height.
  btnStep1_ = new QPushButton(QStringLiteral("Step 1"), this);
  btnStep2_ = new QPushButton(QStringLiteral("Step 2"), this);
  btnStep3_ = new QPushButton(QStringLiteral("Step 3"), this);
  named(btnStep1_, "btnStep1");
  named(btnStep2_, "btnStep2");
  named(btnStep3_, "btnStep3");
  // Instruction labels and load edits take this height so that each row lines up with its step
  // button.
  const int rowHeight = btnStep1_->sizeHint().height();
  constexpr int kRowSpacing = 6;

  oslTexts_ = new QWidget(this);
  auto* texts = new QVBoxLayout(oslTexts_);
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(kRowSpacing);
  for (const char* t : {"Disconnect load. Press button -->", "Connect 50R load. Press button -->",
                        "Connect short load. Press button -->"}) {
    auto* label = new QLabel(QString::fromLatin1(t), oslTexts_);
    label->setFixedHeight(rowHeight);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    texts->addWidget(label);
  }

  Panel1_ = named(new QWidget(this), "Panel1");
  auto* panel = new QGridLayout(Panel1_);
  panel->setContentsMargins(0, 0, 0, 0);
  panel->setVerticalSpacing(kRowSpacing);
  edOpen_ = edit("edOpen", "500");
  edLoad_ = edit("edLoad", "50");
  edShort_ = edit("edShort", "5");
  int row = 0;
  // The edits were made with the dialog as parent and are moved into the custom-load panel here.
  // Rows 0 to 2 pair with steps 1 to 3: open, load, short.
  for (QLineEdit* e : {edOpen_, edLoad_, edShort_}) {
    e->setParent(Panel1_);
    e->setFixedHeight(rowHeight);
    e->setMaximumWidth(70);
    panel->addWidget(new QLabel(QStringLiteral("Connect load"), Panel1_), row, 0, Qt::AlignRight);
    panel->addWidget(e, row, 1);
    panel->addWidget(new QLabel(QStringLiteral("R.  Press button -->"), Panel1_), row, 2);
    ++row;
  }

  // The stack shows either the three fixed texts or the custom-load panel in the same place;
  // rbLoad3Click switches between them.
  auto* instructions = new QWidget(this);
  auto* stack = new QStackedLayout(instructions);
  stack->addWidget(oslTexts_);
  stack->addWidget(Panel1_);

  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(kRowSpacing);
  for (QPushButton* b : {btnStep1_, btnStep2_, btnStep3_}) {
    b->setAutoDefault(false); // Enter in an edit must not start a sweep
    b->setMinimumWidth(90);
    buttons->addWidget(b);
  }
  connect(btnStep1_, &QPushButton::clicked, this, [this] { StepClick(Step::Open); });
  connect(btnStep2_, &QPushButton::clicked, this, [this] { StepClick(Step::Load); });
  connect(btnStep3_, &QPushButton::clicked, this, [this] { StepClick(Step::Short); });

  auto* steps = new QHBoxLayout;
  steps->addStretch();
  steps->addWidget(instructions);
  steps->addLayout(buttons);

  btnOK_ = new QPushButton(QStringLiteral("Save"), this);
  named(btnOK_, "btnOK");
  btnOK_->setDefault(true);
  connect(btnOK_, &QPushButton::clicked, this, [this] { btnOKClick(); });
  btnCancel_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                               QStringLiteral("Cancel"), this);
  named(btnCancel_, "btnCancel");
  btnCancel_->setAutoDefault(false);
  connect(btnCancel_, &QPushButton::clicked, this, &TfrmCalibration::reject);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(btnOK_);
  bottom->addWidget(btnCancel_);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* line2 = new QFrame(this);
  line2->setFrameShape(QFrame::HLine);
  line2->setFrameShadow(QFrame::Sunken);

  auto* main = new QVBoxLayout(this);
  main->addLayout(grid);
  main->addWidget(line);
  main->addLayout(steps);
  main->addWidget(line2);
  main->addLayout(bottom);
  // The dialog takes its layout's size and cannot be resized, so it grows or shrinks when the
  // instruction page changes.
  main->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmCalibration::rbLoad3Click() {
  // Panel1_'s parent is the instructions widget, whose layout is the stack built in BuildControls.
  auto* stack = static_cast<QStackedLayout*>(Panel1_->parentWidget()->layout());
  stack->setCurrentWidget(rbLoad3_->isChecked() ? Panel1_ : oslTexts_);
}

void TfrmCalibration::ValidateAndLock() {
  // Bounds are in kHz. Start must be below the maximum, while stop may equal it.
  const int32_t minKHz = state_.VNAMinFreq, maxKHz = state_.VNAMaxFreq;
  const int32_t freqMin = IntOf(edStart_);
  if (freqMin < minKHz || freqMin >= maxKHz)
    throw Error(
        Fmt("Start frequency must be in range from %d to %d kHz", minKHz, maxKHz).toStdString());
  const int32_t freqMax = IntOf(edStop_);
  if (freqMax < minKHz || freqMax > maxKHz)
    throw Error(
        Fmt("Stop frequency must be in range from %d to %d kHz", minKHz, maxKHz).toStdString());
  if (freqMin >= freqMax)
    throw Error("Stop frequency most be great than start frequency");
  const int32_t freqStep = IntOf(edStep_);
  if (freqStep <= 0)
    throw Error("Step must me great than zero");
  // Integer division requires at least five steps: 1000 to 1400 kHz at 100 gives 4 and is
  // rejected, while 1000 to 1500 gives 5 and passes.
  if ((freqMax - freqMin) / freqStep < 5)
    throw Error("Step is too large for selected freqency range");
  // The wire carries hertz in 32 bits.
  if (static_cast<int64_t>(freqMax) * 1000 > std::numeric_limits<int32_t>::max())
    throw Error(
        Fmt("Stop frequency must be in range from %d to %d kHz", minKHz, maxKHz).toStdString());

  double rOpen = 0, rLoad = 0, rShort = 0;
  if (rbLoad3_->isChecked()) {
    rOpen = FloatOf(edOpen_);
    rLoad = FloatOf(edLoad_);
    rShort = FloatOf(edShort_);
    // Written as negated comparisons so that a NaN value also fails. Together these require short
    // < load < open.
    if (!(rLoad < rOpen))
      throw Error("Open must be great than load");
    if (!(rShort < rOpen))
      throw Error("Open must be great than short load");
    if (!(rShort < rLoad))
      throw Error("Load must be great than short load");
  }

  // The grid and the method are fixed from the first sweep on: all three sweeps must share
  // them.
  CbData_.SetGrid(freqMin, freqMax, freqStep);
  // Only the custom-load method uses these resistances; for OSL they stay 0.
  rOpen_ = rOpen;
  rLoad_ = rLoad;
  rShort_ = rShort;
  for (QWidget* w : std::initializer_list<QWidget*>{edStart_, edStop_, edStep_, rbOSL_, rbLoad3_,
                                                    edOpen_, edLoad_, edShort_})
    w->setEnabled(false);
}

// ValidateAndLock runs on every step. After the first successful step the inputs are disabled, so
// it reads the same values and sets the same grid again. If it throws, nothing is locked.
void TfrmCalibration::StepClick(Step step) {
  if (busy_)
    return;
  try {
    ValidateAndLock();
  } catch (const std::exception& e) {
    ShowErrorBox(this, QString::fromStdString(e.what()));
    return;
  }
  TakeSweep(step);
}

void TfrmCalibration::TakeSweep(Step step) {
  // One command sequence at a time: no second step, no Save and no Cancel while this sweep
  // reads its points.
  busy_ = true;
  SetStepsEnabled(false);
  btnOK_->setEnabled(false);
  btnCancel_->setEnabled(false);

  const int32_t freqMin = CbData_.FreqMin, freqStep = CbData_.FreqStep;
  // MaxFreqIndex is the last grid index, so count is the number of points.
  const int32_t count = CbData_.MaxFreqIndex + 1;
  // Shared by the job, which fills it, and the completion callback, which moves it into the step.
  auto data = std::make_shared<std::vector<TVNAData>>();
  // The init-capture copies the state, so the job does not read the dialog's members while it
  // runs.
  auto job = [state = state_, freqMin, freqStep, count, data](TJobContext& ctx) {
    try {
      // kHz to Hz. ValidateAndLock bounds stop to INT32_MAX / 1000 kHz, and start and step are
      // smaller, so neither product overflows.
      VNASetFreq(ctx.Link(), freqMin * 1000);
      VNASweep(
          ctx.Link(), state, freqStep * 1000, count,
          [&](int i, const TVNAData&) {
            ctx.CheckCancel(); // the per-line trap skips ordinary errors, not this one
            // Example: start 1000 kHz, step 100 kHz, i = 5 gives 1500 kHz, shown as "1.5 MHz" at 5
            // / count of the bar.
            const double mhz = (freqMin + static_cast<double>(i) * freqStep) / 1000;
            ctx.Progress(text::FormatFloat("#0.0 MHz", mhz), static_cast<double>(i) / count);
          },
          *data);
    } catch (const AbortError&) {
      // The device is still sending the rest of the sweep: let it finish, then switch off.
      ctx.Link().Drain(kVNADrainQuietMs);
      // Rethrowing after the stop lets the runner see the job as aborted, not as finished.
      VNAStop(ctx.Link());
      throw;
    }
  };
  ShowJobProgress(runner_, QStringLiteral("Calibration"));
  runner_.Start(
      QStringLiteral("Calibration"), std::move(job),
      [this, step, data](const TJobResult& r) {
        // An error text is passed only for a failure, and points only for success. An abort
        // therefore passes neither.
        StepEnded(step, r.ok || r.aborted ? QString() : r.error,
                  r.ok ? std::move(*data) : std::vector<TVNAData>{});
      },
      this);
}

// An aborted step keeps the step's earlier data, as a failed one does, without a message.
void TfrmCalibration::StepEnded(Step step, const QString& error, std::vector<TVNAData> data) {
  // Cancel is re-enabled here, but Save waits for UpdateSaveButton and its three-sweep test.
  busy_ = false;
  SetStepsEnabled(true);
  btnCancel_->setEnabled(true);
  // An empty result, whether from failure, abort or a sweep with no points, leaves the step's
  // earlier sweep and its check mark in place.
  if (!data.empty()) {
    StepData(step) = std::move(data);
    StepButton(step)->setIcon(CheckMarkIcon());
  }
  UpdateSaveButton();
  if (!error.isEmpty())
    ShowErrorBox(this, error); // a failed sweep keeps the step's earlier data, if any
}

void TfrmCalibration::btnOKClick() {
  // Both checks are needed: the busy_ flag covers a running sweep, and the enabled state covers a
  // missing step.
  if (busy_ || !btnOK_->isEnabled())
    return;
  // Compute before closing: readings the terms cannot be made of (a current of zero from a
  // silent device) are reported while the sweeps can still be taken again.
  TVNACalibrationData cal = CbData_;
  try {
    // Arguments go in open, short, load order, unlike the order of the steps.
    if (rbLoad3_->isChecked())
      cal.SetCalib3Load(rOpen_, rShort_, rLoad_, DataOpen_, DataShort_, DataLoad_);
    else
      cal.SetCalibOSL(kOslLoadOhms, DataOpen_, DataShort_, DataLoad_);
  } catch (const std::exception& e) {
    ShowErrorBox(this, QString::fromStdString(e.what()));
    return;
  }
  // A failure of this stop is not shown: the sweeps are complete and the calibration is
  // sound; the program reports the port at its next command.
  runner_.Start(QStringLiteral("Stop"), [](TJobContext& ctx) { VNAStop(ctx.Link()); });
  // Set before accept, because the finished handler in NewCalibration reads CbData() to save it.
  CbData_ = std::move(cal);
  accept();
}

void TfrmCalibration::reject() {
  // Covers Cancel and the Escape key; closeEvent covers the window's close button.
  if (busy_)
    return;
  QDialog::reject();
}

void TfrmCalibration::closeEvent(QCloseEvent* event) {
  if (busy_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TfrmCalibration::UpdateSaveButton() {
  // Save is possible only when no sweep runs and all three steps hold points.
  btnOK_->setEnabled(!busy_ && !DataOpen_.empty() && !DataLoad_.empty() && !DataShort_.empty());
}

void TfrmCalibration::SetStepsEnabled(bool enabled) {
  for (QPushButton* b : {btnStep1_, btnStep2_, btnStep3_})
    b->setEnabled(enabled);
}

// The return after the switch covers Short and gives every path a result. StepData follows the
// same mapping.
QPushButton* TfrmCalibration::StepButton(Step step) const {
  switch (step) {
  case Step::Open:
    return btnStep1_;
  case Step::Load:
    return btnStep2_;
  case Step::Short:
    break;
  }
  return btnStep3_;
}

std::vector<TVNAData>& TfrmCalibration::StepData(Step step) {
  switch (step) {
  case Step::Open:
    return DataOpen_;
  case Step::Load:
    return DataLoad_;
  case Step::Short:
    break;
  }
  return DataShort_;
}

namespace {

// The save dialog after the wizard's "Save"; hands the calibration over once it is written.
void SaveNewCalibration(QWidget* parent, const TVNACalibrationData& made, const QString& folder,
                        const TCalibrationSaved& saved) {
  QFileDialog dialog(parent, QString(), folder, QStringLiteral("VNA calibration (*.cvna)"));
  dialog.setObjectName(QStringLiteral("FileSaveDialog1"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("cvna"));
  dialog.selectFile(QStringLiteral("default"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  const QString chosen = dialog.selectedFiles().constFirst();
  const QString path = WithCvnaExtension(chosen);
  // Example: a typed "cal.txt" becomes "cal.cvna". The dialog only confirmed "cal.txt", so an
  // existing "cal.cvna" needs its own question.
  if (path != chosen && QFileInfo::exists(path)) {
    // The dialog asked about the name typed, not about the one the extension change gives.
    const auto answer =
        QMessageBox::question(parent, QGuiApplication::applicationDisplayName(),
                              QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                  .arg(QFileInfo(path).fileName()));
    if (answer != QMessageBox::Yes)
      return;
  }
  try {
    made.SaveToFile(path.toStdString());
  } catch (const std::exception& e) {
    ShowErrorBox(parent, QString::fromStdString(e.what()));
    return;
  }
  // The saved callback is called only after the file is written without an exception.
  if (saved)
    saved(made, path);
}

} // namespace

TfrmCalibration* NewCalibration(QWidget* parent, TJobRunner& runner, const TVNAState& state,
                                const QString& folder, TCalibrationSaved saved) {
  auto* wizard = new TfrmCalibration(runner, state, parent);
  // The dialog deletes itself after closing. open() returns at once, so the returned pointer is
  // only good until then.
  wizard->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(wizard, &QDialog::finished, wizard,
                   [wizard, parent, folder, saved = std::move(saved)](int result) {
                     // A rejected or cancelled wizard saves nothing.
                     if (result == QDialog::Accepted)
                       SaveNewCalibration(parent, wizard->CbData(), folder, saved);
                   });
  wizard->open();
  return wizard;
}

bool OpenCalibration(QWidget* parent, const QString& folder, TVNACalibrationData& current,
                     QString& fileName) {
  QFileDialog dialog(parent, QString(), folder, QStringLiteral("VNA calibration (*.cvna)"));
  dialog.setObjectName(QStringLiteral("FileOpenDialog1"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("cvna"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  const QString path = dialog.selectedFiles().constFirst();
  // Loading into a scratch object means a file that fails to load leaves current and fileName
  // untouched. The function returns true only when both are replaced.
  TVNACalibrationData scratch;
  try {
    scratch.LoadFromFile(path.toStdString());
  } catch (const std::exception& e) {
    ShowErrorBox(parent, QString::fromStdString(e.what()));
    return false;
  }
  current = std::move(scratch);
  fileName = path;
  return true;
}

} // namespace rf
