/*
 * Runs a measuring window: one frequency measured continuously with its results in labels, plus a
 * list of further frequencies whose result texts fill in as they are measured. The window, its
 * table model and the background job share one TMeasureShared, and every access goes through
 * MeasureLock. The GUI copies the texts out on a 300 ms timer and on ticks the job queues. The
 * frequency list is read from and written to the settings as one semicolon-separated string whose
 * first value is the measured frequency. Closing the window aborts the job and then starts a job
 * that sends the stop command.
 */
#include "spotmeasure.h"

#include <QAbstractTableModel>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "calwizard.h"
#include "freqdigitedit.h"
#include "jobrunner.h"
#include "serial/linelink.h"
#include "vna/vnaproto.h"

namespace rf {

// ---- FreqList -----------------------------------------------------------------------------

TFreqList ParseFreqList(std::string_view textValue, int32_t freqMin, int32_t freqMax) {
  TFreqList list;
  bool first = true;
  // The first in-range value becomes measureFreq and the rest become rows. Values outside
  // freqMin..freqMax are dropped, as are items that do not convert (they fall back to 0 unless 0
  // is in range). For example, "7100;abc;14200" with range 100..30000 gives measureFreq 7100 and
  // rows {14200}.
  for (const std::string& item : text::Split(textValue, ';')) {
    const int32_t f = text::StrToIntDef(item, 0);
    if (f < freqMin || f > freqMax)
      continue;
    if (first)
      list.measureFreq = f;
    else
      list.rows.push_back(f);
    first = false;
  }
  return list;
}

std::string FormatFreqList(int32_t measureFreq, const std::vector<int32_t>& rows) {
  // The inverse of ParseFreqList: the measured frequency first, then the rows, joined by ';'. For
  // example, 7100 and {14200, 21200} give "7100;14200;21200".
  std::string s = text::IntToStr(measureFreq);
  for (int32_t f : rows)
    s += ";" + text::IntToStr(f);
  return s;
}

// ---- The list -----------------------------------------------------------------------------

// Rows supplied on demand from the shared list, under its lock.
class TMeasureListModel : public QAbstractTableModel {
public:
  // Holds references only. The form creates it with its own shared_ and calibration_ and parents
  // it to itself, so both outlive the model.
  TMeasureListModel(TMeasureShared& shared, const TVNACalibrationData& calibration, QObject* parent)
      : QAbstractTableModel(parent), shared_(shared), calibration_(calibration) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    if (parent.isValid())
      return 0;
    // Every read of the list takes MeasureLock because the list is shared with the measuring job.
    std::lock_guard lock(shared_.MeasureLock);
    return static_cast<int>(shared_.MeasureList.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : 5;
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char* const kTitles[] = {"Frequency", "Impedance", "SWR", "Series", "Parallel"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
      return QString::fromLatin1(kTitles[section]);
    return {};
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole && role != Qt::EditRole)
      return {};
    std::lock_guard lock(shared_.MeasureLock);
    // The bounds are checked again under the lock, because the view may ask for a row it learned
    // of before the list changed.
    if (index.row() < 0 || index.row() >= static_cast<int>(shared_.MeasureList.size()))
      return {};
    const TMeasureData& row = shared_.MeasureList[static_cast<size_t>(index.row())];
    switch (index.column()) {
    case 0:
      return QString::number(row.freq);
    case 1:
      return QString::fromStdString(row.imp);
    case 2:
      return QString::fromStdString(row.swr);
    case 3:
      return QString::fromStdString(row.series);
    case 4:
      return QString::fromStdString(row.parallel);
    default:
      return {};
    }
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Only the frequency column can be edited; the other columns show the results measured for
    // that frequency.
    if (index.column() == 0)
      f |= Qt::ItemIsEditable;
    return f;
  }

  // The frequency edited in place: checked against the calibration's range; a refused value
  // keeps the row's frequency and the message is shown once the editor has closed.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || index.column() != 0)
      return false;
    QString message;
    try {
      const int32_t f = text::StrToInt(value.toString().toStdString());
      // Range errors are thrown like conversion errors from StrToInt, so both reach the same catch
      // and end up in message.
      if (f < calibration_.FreqMin)
        throw Error("Frequency too small");
      if (f > calibration_.FreqMax)
        throw Error("Frequency too large");
      std::lock_guard lock(shared_.MeasureLock);
      // A row that vanished meanwhile is refused without a message.
      if (index.row() < 0 || index.row() >= static_cast<int>(shared_.MeasureList.size()))
        return false;
      shared_.MeasureList[static_cast<size_t>(index.row())].freq = f; // texts stay until measured
    } catch (const std::exception& e) {
      message = QString::fromStdString(e.what());
    }
    if (!message.isEmpty()) {
      QWidget* owner = qobject_cast<QWidget*>(QObject::parent());
      // The box is queued so that it opens after the view has finished with the editor. Its owner
      // is the model's parent, which is the form.
      QMetaObject::invokeMethod(
          this, [owner, message] { ShowErrorBox(owner, message); }, Qt::QueuedConnection);
      return false;
    }
    emit dataChanged(index, index);
    return true;
  }

  void Append(int32_t freq) {
    // rowCount takes MeasureLock itself, so it is read before this method locks. beginInsertRows
    // comes before the list grows so the view stays in step.
    const int n = rowCount();
    beginInsertRows({}, n, n);
    {
      std::lock_guard lock(shared_.MeasureLock);
      TMeasureData row;
      row.freq = freq;
      shared_.MeasureList.push_back(row);
    }
    endInsertRows();
  }
  void Remove(int row) {
    // The count is read outside the lock for the same reason, and a row outside the list is
    // ignored.
    if (row < 0 || row >= rowCount())
      return;
    beginRemoveRows({}, row, row);
    {
      std::lock_guard lock(shared_.MeasureLock);
      shared_.MeasureList.erase(shared_.MeasureList.begin() + row);
    }
    endRemoveRows();
  }
  void Clear() {
    beginResetModel();
    {
      std::lock_guard lock(shared_.MeasureLock);
      shared_.MeasureList.clear();
    }
    endResetModel();
  }
  // The worker stored new texts: fetch the rows again.
  void Refresh() {
    // Every cell is marked changed because any row's texts may have been updated. An empty list
    // emits nothing, since index(n - 1, 4) would be invalid.
    const int n = rowCount();
    if (n > 0)
      emit dataChanged(index(0, 0), index(n - 1, 4), {Qt::DisplayRole});
  }

private:
  TMeasureShared& shared_;
  const TVNACalibrationData& calibration_;
};

// ---- The window ---------------------------------------------------------------------------

namespace {

// The period of the GUI refresh of the labels and the list, alongside the ticks the job queues.
constexpr int kTimerMs = 300;
// Label2_ shows this prefix before the SWR text, and BuildTable strips it again when saving.
const char* const kSwrPrefix = "SWR = ";

} // namespace

TMeasureForm::TMeasureForm(TJobRunner& runner, const TVNACalibrationData& calibration,
                           const TImpedanceSettings& settings,
                           std::shared_ptr<TMeasureShared> shared, const QString& folder,
                           QWidget* parent)
    : QDialog(parent), runner_(runner), calibration_(calibration), shared_(std::move(shared)),
      folder_(folder) {
  setObjectName(QStringLiteral("MeasureForm"));
  setWindowTitle(QStringLiteral("Measure"));
  BuildControls();
  BuildMenu();

  int32_t freq = 0;
  {
    std::lock_guard lock(shared_->MeasureLock);
    freq = shared_->MeasureFreq;
  }
  ShowFreq(freq);

  // The job works on copies and on the shared texts; it reaches the window only through
  // queued calls that check the window is still there.
  QPointer<TMeasureForm> self(this);
  // The job captures copies of calibration and settings plus the shared_ptr, so its data stays
  // valid after the form is gone. Ticks are posted with the runner as context object.
  auto job = [calibration = calibration_, settings, shared = shared_, self,
              runner = &runner_](TJobContext& ctx) {
    MeasureLoop(ctx, calibration, settings, *shared, [self, runner] {
      QMetaObject::invokeMethod(
          runner,
          [self] {
            // self is a QPointer, so a tick still queued when the form is destroyed does nothing.
            if (self)
              self->Tick();
          },
          Qt::QueuedConnection);
    });
  };
  // Set before Start and cleared by the finish callback. FormClose aborts the job only while this
  // is true.
  running_ = true;
  runner_.Start(
      QStringLiteral("Measure"), std::move(job),
      [this](const TJobResult& r) {
        running_ = false;
        // An abort, as FormClose issues, ends quietly; any other failure shows a box.
        if (!r.ok && !r.aborted)
          OnWorkerFailed(r.error); // a silent or unplugged device ends the readings
      },
      this);

  // The timer refreshes the display even when no job tick arrives.
  timer_ = new QTimer(this);
  timer_->setInterval(kTimerMs);
  connect(timer_, &QTimer::timeout, this, &TMeasureForm::Tick);
  timer_->start();
}

TMeasureForm::~TMeasureForm() {
  // FormClose is guarded by closed_, so after done() has run, the destructor does nothing more.
  FormClose();
}

void TMeasureForm::BuildControls() {
  auto* heading = new QLabel(QStringLiteral("Frequency"), this);
  QFont headingFont = heading->font();
  headingFont.setBold(true);
  heading->setFont(headingFont);

  lbFreqEdit_ = new TFreqDigitLabel(this, {3, 3});
  // The range is fetched through the lambda each time, from the form's calibration.
  lbFreqEdit_->SetRange([this] {
    return std::pair<int64_t, int64_t>{calibration_.FreqMin, calibration_.FreqMax};
  });
  QFont mono = lbFreqEdit_->font();
  mono.setPointSize(20);
  lbFreqEdit_->setFont(mono);
  QPalette pal = lbFreqEdit_->palette();
  pal.setColor(QPalette::WindowText, Qt::blue);
  lbFreqEdit_->setPalette(pal);
  lbFreqEdit_->setCursor(Qt::SizeVerCursor);
  // Each edited value goes through SetMeasureFreq, which stores it in the shared state and shows
  // it.
  connect(lbFreqEdit_, &TFreqDigitLabel::ValueEdited, this,
          [this](qint64 freq) { SetMeasureFreq(static_cast<int32_t>(freq)); });
  auto* khz = new QLabel(QStringLiteral("kHz"), this);

  // Result labels can be selected with the mouse so their values can be copied.
  auto result = [this](const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setMinimumWidth(220);
    return l;
  };
  Label1_ = result("Label1");
  Label2_ = result("Label2");
  Label3_ = result("Label3");
  Label4_ = result("Label4");
  QFont big = Label1_->font();
  big.setPointSize(big.pointSize() + 3);
  big.setBold(true);
  Label1_->setFont(big);
  Label2_->setFont(big);
  // Label2_ shows only the prefix until the first tick supplies an SWR text.
  Label2_->setText(QString::fromLatin1(kSwrPrefix));

  auto* freqRow = new QHBoxLayout;
  freqRow->addWidget(lbFreqEdit_);
  freqRow->addWidget(khz, 0, Qt::AlignBottom);
  freqRow->addStretch();
  auto* left = new QVBoxLayout;
  left->addWidget(heading);
  left->addLayout(freqRow);
  left->addStretch();
  auto* results = new QVBoxLayout;
  for (QLabel* l : {Label1_, Label2_, Label3_, Label4_})
    results->addWidget(l);
  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addSpacing(24);
  top->addLayout(results, 1);

  model_ = new TMeasureListModel(*shared_, calibration_, this);
  lvMeasure_ = new QTableView(this);
  lvMeasure_->setObjectName(QStringLiteral("lvMeasure"));
  lvMeasure_->setModel(model_);
  lvMeasure_->setShowGrid(true);
  lvMeasure_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvMeasure_->setSelectionMode(QAbstractItemView::SingleSelection);
  lvMeasure_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  lvMeasure_->verticalHeader()->hide();
  lvMeasure_->verticalHeader()->setDefaultSectionSize(lvMeasure_->fontMetrics().height() + 6);
  lvMeasure_->horizontalHeader()->setStretchLastSection(true);
  lvMeasure_->setColumnWidth(0, 80);
  lvMeasure_->setColumnWidth(1, 120);
  lvMeasure_->setColumnWidth(2, 60);
  lvMeasure_->setColumnWidth(3, 150);
  lvMeasure_->setContextMenuPolicy(Qt::CustomContextMenu);
  lvMeasure_->setMinimumSize(600, 200);
  // The Delete button and menu entry follow the selection. They are also re-checked after a reset
  // or a removal, which can leave no row selected.
  connect(lvMeasure_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TMeasureForm::UpdateDeleteEnabled);
  connect(model_, &QAbstractItemModel::modelReset, this, &TMeasureForm::UpdateDeleteEnabled);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, &TMeasureForm::UpdateDeleteEnabled);

  auto button = [this](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* btnAdd = button("btnAdd", "Add");
  btnDelete_ = button("btnDelete", "Delete");
  QPushButton* btnErase = button("btnErase", "Erase");
  QPushButton* btnSave = button("btnSave", "Save");
  QPushButton* btnClose = button("btnClose", "Close");
  // Add takes the frequency now being measured; AddFreq ignores a frequency already in the list.
  connect(btnAdd, &QPushButton::clicked, this, [this] {
    int32_t f = 0;
    {
      std::lock_guard lock(shared_->MeasureLock);
      f = shared_->MeasureFreq;
    }
    AddFreq(f);
  });
  connect(btnDelete_, &QPushButton::clicked, this, &TMeasureForm::DeleteSelected);
  connect(btnErase, &QPushButton::clicked, this, &TMeasureForm::Erase);
  connect(btnSave, &QPushButton::clicked, this, &TMeasureForm::SaveClick);
  // reject leads to done(), which stops the job before the dialog closes.
  connect(btnClose, &QPushButton::clicked, this, &TMeasureForm::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnAdd);
  buttons->addWidget(btnDelete_);
  buttons->addWidget(btnErase);
  buttons->addStretch();
  buttons->addWidget(btnSave);
  buttons->addWidget(btnClose);

  auto* main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addWidget(lvMeasure_, 1);
  main->addLayout(buttons);
  UpdateDeleteEnabled();
}

void TMeasureForm::BuildMenu() {
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* add = menu_->addAction(QStringLiteral("Add"));
  add->setObjectName(QStringLiteral("mnAdd"));
  connect(add, &QAction::triggered, this, [this] {
    int32_t f = 0;
    {
      std::lock_guard lock(shared_->MeasureLock);
      f = shared_->MeasureFreq;
    }
    AddFreq(f);
  });
  QMenu* bands = menu_->addMenu(QStringLiteral("Add band"));
  bands->setObjectName(QStringLiteral("mnAddBand"));
  // Each band entry adds its fixed frequency through AddFreq, so duplicates are ignored.
  for (int32_t f : kBandFreqs) {
    QAction* a = bands->addAction(QString::number(f));
    a->setObjectName(QStringLiteral("mnBand%1").arg(f));
    connect(a, &QAction::triggered, this, [this, f] { AddFreq(f); }); // no range check
  }
  mnDelete_ = menu_->addAction(QStringLiteral("Delete"));
  mnDelete_->setObjectName(QStringLiteral("mnDelete"));
  connect(mnDelete_, &QAction::triggered, this, &TMeasureForm::DeleteSelected);
  QAction* erase = menu_->addAction(QStringLiteral("Erase"));
  erase->setObjectName(QStringLiteral("mnErase"));
  connect(erase, &QAction::triggered, this, &TMeasureForm::Erase);
  // The enabled state is refreshed just before the menu opens, so Delete matches the current
  // selection.
  connect(lvMeasure_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    UpdateDeleteEnabled();
    menu_->popup(lvMeasure_->viewport()->mapToGlobal(pos));
  });
  UpdateDeleteEnabled();
}

// Copies the texts under the lock and sets the labels after releasing it, so the job is not held
// up by widget updates. Both the timer and the job's queued ticks call this.
void TMeasureForm::Tick() {
  // After FormClose, neither the timer nor ticks queued late touch the widgets.
  if (closed_)
    return;
  std::string imp, swr, series, parallel;
  {
    std::lock_guard lock(shared_->MeasureLock);
    imp = shared_->CurImp;
    swr = shared_->CurSWR;
    series = shared_->CurSeries;
    parallel = shared_->CurParallel;
  }
  Label1_->setText(QString::fromStdString(imp));
  Label2_->setText(QString::fromLatin1(kSwrPrefix) + QString::fromStdString(swr));
  Label3_->setText(QString::fromStdString(series));
  Label4_->setText(QString::fromStdString(parallel));
  model_->Refresh();
}

void TMeasureForm::OnWorkerFailed(const QString& message) {
  if (closed_)
    return;
  Tick(); // the last values measured stay on show
  ShowErrorBox(this, message);
}

bool TMeasureForm::WorkerRunning() const {
  return running_;
}

void TMeasureForm::AddFreq(int32_t freq) {
  {
    std::lock_guard lock(shared_->MeasureLock);
    // A frequency already in the list is not added again.
    for (const TMeasureData& row : shared_->MeasureList)
      if (row.freq == freq)
        return;
  }
  model_->Append(freq);
}

void TMeasureForm::DeleteSelected() {
  const QModelIndexList rows = lvMeasure_->selectionModel()->selectedRows();
  // The selection holds at most one row (single selection), so only the first is removed.
  if (!rows.isEmpty())
    model_->Remove(rows.first().row());
}

void TMeasureForm::Erase() {
  model_->Clear();
}

void TMeasureForm::UpdateDeleteEnabled() {
  const bool selected =
      lvMeasure_ && lvMeasure_->selectionModel() && lvMeasure_->selectionModel()->hasSelection();
  if (btnDelete_)
    btnDelete_->setEnabled(selected);
  if (mnDelete_)
    mnDelete_->setEnabled(selected);
}

// ---- The digit label ------------------------------------------------------------------------

void TMeasureForm::ShowFreq(int32_t freq) {
  lbFreqEdit_->ShowValue(freq);
}

void TMeasureForm::SetMeasureFreq(int32_t freq) {
  {
    std::lock_guard lock(shared_->MeasureLock);
    shared_->MeasureFreq = freq; // the worker picks it up at its next round
  }
  ShowFreq(freq);
}

// ---- Save ------------------------------------------------------------------------------------

std::vector<std::string> TMeasureForm::BuildTable() const {
  std::vector<std::string> lines;
  lines.push_back("Frequency\tImpedance\tSWR\tR+X\tR||X");
  // The table has a header, then a line for the measured frequency taken from what the labels
  // show, then one line per list row.
  QString swr = Label2_->text();
  // The label text includes the display prefix, which is removed so the file holds the value
  // alone.
  if (swr.startsWith(QLatin1String(kSwrPrefix)))
    swr.remove(0, static_cast<int>(std::strlen(kSwrPrefix)));
  // The lock is held to the end of the function, covering MeasureFreq and every row.
  std::lock_guard lock(shared_->MeasureLock);
  lines.push_back(text::IntToStr(shared_->MeasureFreq) + "\t" + Label1_->text().toStdString() +
                  "\t" + swr.toStdString() + "\t" + Label3_->text().toStdString());
  for (const TMeasureData& row : shared_->MeasureList) {
    QString parallel = QString::fromStdString(row.parallel);
    // Each U+01C1 in the parallel text becomes '|', in keeping with the header's R||X.
    parallel.replace(QChar(0x01C1), QLatin1Char('|'));
    lines.push_back(text::IntToStr(row.freq) + "\t" + row.imp + "\t" + row.swr + "\t" + row.series +
                    "\t" + parallel.toStdString());
  }
  return lines;
}

void TMeasureForm::SaveTable(const QString& path) const {
  // Errors from WriteTextLines reach the caller, while SaveClick catches them and shows them.
  text::WriteTextLines(path.toStdString(), BuildTable());
}

void TMeasureForm::SaveClick() {
  // The table is taken when Save is pressed, not when the name has been chosen.
  const std::vector<std::string> table = BuildTable();
  QFileDialog dialog(this, QStringLiteral("Save measure result"), folder_,
                     QStringLiteral("Text files (*.txt)"));
  dialog.setObjectName(QStringLiteral("SaveDialog1"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  // Cancelling, or choosing no file, ends without writing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  try {
    text::WriteTextLines(dialog.selectedFiles().constFirst().toStdString(), table);
  } catch (const std::exception& e) {
    // A write failure is shown in a box, and the window stays open.
    ShowErrorBox(this, QString::fromStdString(e.what()));
  }
}

// ---- Close -----------------------------------------------------------------------------------

void TMeasureForm::done(int result) {
  // Every way of closing the dialog passes through done(), so FormClose runs before QDialog
  // closes.
  FormClose();
  QDialog::done(result);
}

void TMeasureForm::FormClose() {
  if (closed_)
    return;
  closed_ = true;
  if (timer_)
    timer_->stop();
  // A reading in progress ends at once instead of waiting for its reply or time-out; the stop
  // is queued behind the readings, so nothing reaches the device after it. A failed port makes
  // the stop fail too: the readings have already said so.
  if (running_)
    runner_.Abort();
  // Started whether or not the readings are running; VNAStop receives the link of the job context.
  runner_.Start(QStringLiteral("Stop"), [](TJobContext& ctx) { VNAStop(ctx.Link()); });
}

// ---- The program's entry -------------------------------------------------------------------

namespace {

std::shared_ptr<TMeasureShared> SharedFromSettings(const text::IniFile& ini,
                                                   const TVNACalibrationData& calibration) {
  // Without a saved key, the default "7100" makes 7100 the measured frequency, if it lies within
  // the calibration's range, with an empty list.
  const TFreqList list = ParseFreqList(ini.ReadString(kMeasureSection, kFreqListKey, "7100"),
                                       calibration.FreqMin, calibration.FreqMax);
  auto shared = std::make_shared<TMeasureShared>();
  shared->MeasureFreq = list.measureFreq;
  for (int32_t f : list.rows) {
    TMeasureData row;
    row.freq = f;
    shared->MeasureList.push_back(row);
  }
  return shared;
}

void SaveToSettings(QWidget* parent, const TMeasureShared& shared, text::IniFile& ini) {
  std::vector<int32_t> rows;
  for (const TMeasureData& row : shared.MeasureList)
    rows.push_back(row.freq);
  ini.WriteString(kMeasureSection, kFreqListKey, FormatFreqList(shared.MeasureFreq, rows));
  // An ini without a path is updated in memory only. A failed save is shown rather than thrown,
  // because this runs from the finished signal.
  if (!ini.Path().empty()) {
    try {
      ini.Save();
    } catch (const std::exception& e) {
      ShowErrorBox(parent, QString::fromStdString(e.what()));
    }
  }
}

} // namespace

TMeasureForm* ShowMeasureWindow(QWidget* parent, TJobRunner& runner,
                                const TVNACalibrationData& calibration,
                                const TImpedanceSettings& settings, text::IniFile& ini,
                                const QString& folder) {
  auto shared = SharedFromSettings(ini, calibration);
  auto* form = new TMeasureForm(runner, calibration, settings, shared, folder, parent);
  // The form deletes itself when closed. The finished handler captures shared by value, so the
  // list is still there to be saved.
  form->setAttribute(Qt::WA_DeleteOnClose);
  // The list is written back once the window has closed (its readings no longer change it).
  QObject::connect(form, &QDialog::finished, form, [parent, shared, &ini] {
    // ini is captured by reference and so must outlive the window. The lock is held while the list
    // is read for saving.
    std::lock_guard lock(shared->MeasureLock);
    SaveToSettings(parent, *shared, ini);
  });
  // open() shows the dialog window-modal to its parent and returns at once. The caller gets the
  // form, which is deleted when it closes.
  form->open();
  return form;
}

} // namespace rf
