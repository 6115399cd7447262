// The impedance sweep as a job of the runner (its points handed to the display in batches),
// and the window's side of the display: readout, match, and the graph's file tools.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/errors.h"
#include "graphm.h"
#include "impedanceview.h"
#include "mainform.h"
#include "vna/vnasweep.h"

namespace rf::ohmfinch {

namespace {

// Converts a std::string from the text helpers into a QString for the labels.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

} // namespace


// ---- Run ----------------------------------------------------------------------------------------

void TMainForm::btnRunClick() {
  // With a job running or the port closed the click does nothing and shows no message.
  if (Busy() || !Link().IsOpen())
    return;
  StartSweep();
}

void TMainForm::btnStopClick() {
  // An abort ends the job with its aborted flag set, and SweepEnded then returns without an error
  // box.
  if (Busy())
    Runner().Abort();
}

void TMainForm::StartSweep() {
  S().NeedCalibration();
  // The range is in kHz. It is scaled to Hz in 64 bits so that overflow is caught before
  // narrowing: 2,147,484 kHz gives 2,147,484,000 Hz, which is above the int32 limit of
  // 2,147,483,647, and throws.
  const int64_t start64 = int64_t{S().range_start} * 1000;
  const int64_t stop64 = int64_t{S().range_stop} * 1000;
  if (start64 < 0 || stop64 > std::numeric_limits<int32_t>::max() || S().range_points <= 0)
    throw Error("Invalid start/stop freq");
  TVNASweepPlan plan;
  plan.StartHz = static_cast<int32_t>(start64);
  // range_points counts intervals. Example: 1000 to 31000 kHz with 100 points gives a step of
  // (31,000,000 − 1,000,000) / 100 = 300,000 Hz and a count of 101. The step is rounded half-even,
  // so when the span does not divide evenly, the last point can miss the stop.
  plan.StepHz =
      static_cast<int32_t>(text::RoundHalfEven(double(stop64 - start64) / S().range_points));
  plan.Count = S().range_points + 1;
  const int32_t stop = static_cast<int32_t>(stop64);

  // The same range again updates the curves point by point instead of starting afresh.
  TMeasuredData& data = S().MeasuredData;
  // The comparison uses Count, because range_points in the measured data holds the point count
  // stored below, not the intervals.
  const bool needClear = !(data.range_start == plan.StartHz && data.range_stop == stop &&
                           data.range_points == plan.Count);
  view_->PrepareSweep(needClear);
  ApplyCurveVisibility();
  GraphM->SetMinXValue(plan.StartHz);
  GraphM->SetMaxXValue(stop);
  data.range_start = plan.StartHz;
  data.range_stop = stop;
  data.step = plan.StepHz;
  data.range_points = plan.Count;
  // The buffer is sized and zeroed before the job starts, and the job's points fill it by index.
  data.data.assign(plan.Count, TRectComplex{});

  // The job works on copies: nothing it reads can change under it.
  auto batch = std::make_shared<TPointBatch>();
  auto job = [this, batch, plan, state = S().VnaState(), cal = S().Calibration(),
              needClear](TJobContext& ctx) {
    VNAImpedanceSweep(ctx.Link(), ctx.Cancel(), state, cal, plan,
                      [&](int i, int32_t, const TRectComplex& z) {
                        // When Add returns true, a queued call hands the batch to the view. The
                        // view is then only touched from the window's event loop, not from inside
                        // the sweep callback.
                        if (batch->Add(i, z))
                          QMetaObject::invokeMethod(
                              this, [this, batch, needClear] { view_->TakePoints(*batch, needClear); },
                              Qt::QueuedConnection);
                      });
  };
  sweeping_ = true;
  // The override cursor is set once per sweep. sweeping_ makes SweepEnded restore it exactly once.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Runner().Start(QStringLiteral("Sweep"), std::move(job),
                 [this, batch, needClear](const TJobResult& r) {
                   view_->TakePoints(*batch, needClear); // the last points may not be taken yet
                   SweepEnded(r);
                 },
                 this);
}

void TMainForm::SweepEnded(const TJobResult& result) {
  // The flag pairs this restore with the single setOverrideCursor in StartSweep.
  if (sweeping_) {
    sweeping_ = false;
    QApplication::restoreOverrideCursor();
  }
  // The highlight is redrawn on every outcome, including abort and failure, over whatever points
  // arrived.
  HiliteGraph();
  // The user's stop keeps the points measured so far; so does a failure.
  if (result.ok || result.aborted)
    return;
  if (Link().IsOpen() && !Link().IsConnected())
    CloseDevice(); // unplugged: the port is gone, say so and show the closed state
  ShowJobError(result);
}

// ---- Display ------------------------------------------------------------------------------------

void TMainForm::ShowMeasuredData() {
  // Curve visibility is applied again after the redraw, so the check boxes still decide which
  // curves are shown.
  view_->ShowMeasuredData();
  ApplyCurveVisibility();
}

void TMainForm::HiliteGraph() {
  view_->HiliteGraph(cbSWRLimit->isChecked());
}

QString TMainForm::ReadoutText(double freqHz) const {
  return view_->ReadoutText(freqHz);
}

QString TMainForm::MarkerText(int index) const {
  return view_->MarkerText(index);
}

void TMainForm::ToggleMarkerAt(QPoint pos) {
  view_->ToggleMarkerAt(pos);
}

void TMainForm::EnableMatch(bool enable) {
  // The flag is stored first, so the redraw and the highlight both see the new match state.
  S().ApplyMatch = enable;
  ShowMeasuredData();
  HiliteGraph();
}

// ---- Readout and markers ------------------------------------------------------------------------

void TMainForm::GraphMMouseMove(QPoint pos) {
  // While a measuring drag is in progress, the label shows the Hz distance between its two ends
  // instead of the readout. Example: from 1,000,000 to 1,250,000 shows "Δ 250,000 Hz" with a comma
  // group separator. abs makes the drag direction irrelevant.
  if (GraphM->IsMeasureDown && GraphM->IsMeasureMove) {
    const double from = GraphM->PointToGraphPoint(GraphM->MeasureFrom).X;
    const double to = GraphM->PointToGraphPoint(GraphM->MeasureTo).X;
    const std::string sep = QLocale().groupSeparator().toStdString();
    lbCurPos->setText(QStringLiteral("Δ ") +
                      Q(text::FormatFloat("#,##0", std::abs(to - from), sep)) + " Hz");
    return;
  }
  lbCurPos->setText(ReadoutText(GraphM->PointToGraphPoint(pos).X));
}

// ---- Files
// ----------------------------------------------------------------------------------------

void TMainForm::SaveImageClick() {
  const QString name = Prompts().FileName(
      this, {QStringLiteral("Save image"),
             S().Options().programDir,
             QString(),
             {QStringLiteral("JPEG Image File (*.jpg)"), QStringLiteral("PNG Image File (*.png)")},
             true});
  // An empty name means the dialog was cancelled.
  if (!name.isEmpty())
    SaveImage(name);
}

void TMainForm::SaveTracksClick() {
  // With no points there is nothing to write, so no dialog opens.
  if (S().MeasuredData.data.empty())
    return;
  const QString name = Prompts().FileName(this, {QStringLiteral("Save tracks"),
                                                S().Options().programDir,
                                                QString(),
                                                {QStringLiteral("Impedance data (*.vna.csv)"),
                                                 QStringLiteral("Touchstone 1.1 (*.s1p)")},
                                                true});
  if (!name.isEmpty())
    SaveTracks(name);
}

void TMainForm::LoadTracksClick() {
  // Checked before the dialog, so no file is chosen during a sweep.
  if (Busy())
    return;
  const QString name =
      Prompts().FileName(this, {QStringLiteral("Load tracks"),
                               S().Options().programDir,
                               QString(),
                               {QStringLiteral("Impedance data (*.vna.csv *.s1p)")},
                               false});
  if (!name.isEmpty())
    LoadTracks(name);
}

void TMainForm::SaveImage(const QString& fileName) {
  view_->SaveImage(fileName);
}

void TMainForm::SaveTracks(const QString& fileName) {
  view_->SaveTracks(fileName);
}

void TMainForm::LoadTracks(const QString& fileName) {
  // Checked again because LoadTracks is public and can be called without the click handler.
  if (Busy())
    return; // the sweep owns the measured data until it ends
  view_->LoadTracks(fileName);
  // After a load, the caption, curves and highlight are refreshed from the loaded range and data.
  UpdateRangeCaption();
  ShowMeasuredData();
  HiliteGraph();
}

} // namespace rf::ohmfinch
