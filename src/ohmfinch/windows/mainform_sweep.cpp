// The impedance sweep and its display: Run as a job of the runner, the points handed to the
// window in batches, the three curves, the SWR shading, the readout under the pointer,
// markers, and the graph's file tools.

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/errors.h"
#include "graphm.h"
#include "mainform.h"
#include "vna/vnasweep.h"

namespace rf::ohmfinch {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
std::string Std(const QString& s) {
  return s.toStdString();
}

bool HasSuffix(const QString& name, const char* suffix) {
  return name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

} // namespace

// Corrected points on their way from the runner's worker to the window: the worker adds, the
// window takes them all at once. One queued call is posted for as many points as arrive before
// the window takes them, so a fast device cannot flood the event queue.
struct TPointBatch {
  std::mutex m;
  std::vector<std::pair<int, TRectComplex>> points; // guarded by m
  bool posted = false;                              // guarded by m

  // Worker side; returns whether the caller must post the window's take.
  bool Add(int index, const TRectComplex& z) {
    std::lock_guard lock(m);
    points.emplace_back(index, z);
    const bool post = !posted;
    posted = true;
    return post;
  }
  std::vector<std::pair<int, TRectComplex>> Take() {
    std::lock_guard lock(m);
    posted = false;
    return std::move(points);
  }
};

// ---- Run ----------------------------------------------------------------------------------------

void TMainForm::btnRunClick() {
  if (Busy() || !Link().IsOpen())
    return;
  StartSweep();
}

void TMainForm::btnStopClick() {
  if (Busy())
    Runner().Abort();
}

void TMainForm::StartSweep() {
  S().NeedCalibration();
  const int64_t start64 = int64_t{S().range_start} * 1000;
  const int64_t stop64 = int64_t{S().range_stop} * 1000;
  if (start64 < 0 || stop64 > std::numeric_limits<int32_t>::max() || S().range_points <= 0)
    throw Error("Invalid start/stop freq");
  TVNASweepPlan plan;
  plan.StartHz = static_cast<int32_t>(start64);
  plan.StepHz =
      static_cast<int32_t>(text::RoundHalfEven(double(stop64 - start64) / S().range_points));
  plan.Count = S().range_points + 1;
  const int32_t stop = static_cast<int32_t>(stop64);

  // The same range again updates the curves point by point instead of starting afresh.
  TMeasuredData& data = S().MeasuredData;
  const bool needClear = !(data.range_start == plan.StartHz && data.range_stop == stop &&
                           data.range_points == plan.Count);
  PrepareGraph(needClear);
  GraphM->SetMinXValue(plan.StartHz);
  GraphM->SetMaxXValue(stop);
  data.range_start = plan.StartHz;
  data.range_stop = stop;
  data.step = plan.StepHz;
  data.range_points = plan.Count;
  data.data.assign(plan.Count, TRectComplex{});

  // The job works on copies: nothing it reads can change under it.
  auto batch = std::make_shared<TPointBatch>();
  auto job = [this, batch, plan, state = S().VnaState(), cal = S().Calibration(),
              needClear](TJobContext& ctx) {
    VNAImpedanceSweep(ctx.Link(), ctx.Cancel(), state, cal, plan,
                      [&](int i, int32_t, const TRectComplex& z) {
                        if (batch->Add(i, z))
                          QMetaObject::invokeMethod(
                              this, [this, batch, needClear] { TakePoints(*batch, needClear); },
                              Qt::QueuedConnection);
                      });
  };
  sweeping_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Runner().Start(QStringLiteral("Sweep"), std::move(job),
                 [this, batch, needClear](const TJobResult& r) {
                   TakePoints(*batch, needClear); // the last points may not be taken yet
                   SweepEnded(r);
                 },
                 this);
}

void TMainForm::PrepareGraph(bool needClear) {
  GraphM->Hilite2.clear();
  if (needClear) {
    for (int c = 0; c < GraphM->Curves().Count(); ++c)
      GraphM->Curves()[c]->ClearPoints();
    S().MeasuredData.data.clear();
    GraphM->SetMinYValue(1);
    GraphM->SetMaxYValue(2);
    GraphM->SetMinYRValue(0);
    GraphM->SetMaxYRValue(50);
    GraphM->SetScaleXY(100);
  }
  ApplyCurveVisibility();
}

void TMainForm::TakePoints(TPointBatch& batch, bool needClear) {
  const auto points = batch.Take();
  if (points.empty())
    return;
  TMeasuredData& data = S().MeasuredData;
  TCurve* curves[3] = {GraphM->Curves()[0], GraphM->Curves()[1], GraphM->Curves()[2]};
  for (TCurve* c : curves)
    c->BeginUpdate();
  for (const auto& [i, z] : points) {
    if (i < 0 || i >= static_cast<int>(data.data.size()))
      continue;
    data.data[i] = z;
    const double f = double(data.PointFreq(i));
    const double values[3] = {CalcSWR(z, S().Impedance()), z.Re, z.Im};
    for (int c = 0; c < 3; ++c) {
      if (needClear || i >= curves[c]->Count())
        curves[c]->AddPoint(f, values[c]);
      else
        curves[c]->SetPoint(i, {f, values[c]});
    }
  }
  for (TCurve* c : curves)
    c->EndUpdate();
  GraphM->Invalidate();
}

void TMainForm::SweepEnded(const TJobResult& result) {
  if (sweeping_) {
    sweeping_ = false;
    QApplication::restoreOverrideCursor();
  }
  HiliteGraph();
  // The user's stop keeps the points measured so far; so does a failure.
  if (result.ok || result.aborted)
    return;
  if (Link().IsOpen() && !Link().IsConnected())
    CloseDevice(); // unplugged: the port is gone, say so and show the closed state
  ShowJobError(result);
}

// ---- Display from the stored sweep
// ------------------------------------------------------------------

TRectComplex TMainForm::DisplayedZ(int index) const {
  const TRectComplex z = S().MeasuredData.data[index];
  if (S().ApplyMatch && !S().MatchNetwork.empty())
    return CalcMatchedZ(double(S().MeasuredData.PointFreq(index)), z, S().MatchNetwork);
  return z;
}

void TMainForm::ShowMeasuredData() {
  TCurves& curves = GraphM->Curves();
  curves.BeginUpdate();
  GraphM->Hilite2.clear();
  for (int c = 0; c < 3; ++c)
    curves[c]->ClearPoints();
  if (!S().MeasuredData.data.empty()) {
    GraphM->SetMinXValue(S().MeasuredData.range_start);
    GraphM->SetMaxXValue(S().MeasuredData.range_stop);
    const bool applied = S().ApplyMatch && !S().MatchNetwork.empty();
    S().MeasuredData.matched.clear();
    const int n = static_cast<int>(S().MeasuredData.data.size());
    std::vector<TGraphPoint> pts[3];
    for (auto& p : pts)
      p.reserve(n);
    for (int i = 0; i < n; ++i) {
      const double f = double(S().MeasuredData.PointFreq(i));
      const TRectComplex z = DisplayedZ(i);
      if (applied)
        S().MeasuredData.matched.push_back(z);
      pts[0].push_back({f, CalcSWR(z, S().Impedance())});
      pts[1].push_back({f, z.Re});
      pts[2].push_back({f, z.Im});
    }
    for (int c = 0; c < 3; ++c) {
      curves[c]->BeginUpdate();
      curves[c]->SetPoints(std::move(pts[c]));
      curves[c]->EndUpdate();
    }
  }
  ApplyCurveVisibility();
  curves.EndUpdate();
}

void TMainForm::HiliteGraph() {
  const std::vector<TRectComplex>& src =
      S().MeasuredData.matched.empty() ? S().MeasuredData.data : S().MeasuredData.matched;
  GraphM->Hilite2.clear();
  const int n = static_cast<int>(src.size());
  if (cbSWRLimit->isChecked() && n > 0) {
    auto swrOk = [&](int i) { return !(CalcSWR(src[i], S().Impedance()) > 2); };
    bool inside = swrOk(0);
    double first = S().MeasuredData.range_start;
    for (int i = 1; i < n; ++i) {
      const double fi = double(S().MeasuredData.PointFreq(i));
      if (inside) {
        if (!swrOk(i) || i == n - 1) {
          GraphM->Hilite2.push_back({first, fi});
          inside = false;
        }
      } else if (swrOk(i)) {
        first = fi;
        inside = true;
      }
    }
  }
  if (n > 0)
    for (TGraphPoint& m : GraphM->Markers)
      m.Y = CalcSWR(src[std::min(S().MeasuredData.NearestIndex(m.X), n - 1)], S().Impedance());
  GraphM->Invalidate();
}

void TMainForm::EnableMatch(bool enable) {
  S().ApplyMatch = enable;
  ShowMeasuredData();
  HiliteGraph();
}

// ---- Readout and markers ------------------------------------------------------------------------

QString TMainForm::ReadoutText(double freqHz) const {
  const std::string sep = QLocale().groupSeparator().toStdString();
  QString s = QStringLiteral("Frequency: ") + Q(text::FormatFloat("#,##0", freqHz, sep)) + "Hz";
  const int n = S().MeasuredData.NearestIndex(freqHz);
  if (n < 0)
    return s;
  const int32_t f = static_cast<int32_t>(S().MeasuredData.PointFreq(n));
  const TRectComplex z = DisplayedZ(n);
  s += QStringLiteral("      Z = ") + Q(ZToStr(z));
  s += QStringLiteral("      SWR = ") + Q(text::FormatFloat("#0.0", CalcSWR(z, S().Impedance())));
  if (z.Im != 0 && f != 0) {
    s += QStringLiteral("      ") + Q(RToStr(z.Re)) + "+" + Q(LCToStr(f, z.Im));
    const TRectComplex p = SerToPar(z);
    s += QStringLiteral("      ") + Q(RToStr(p.Re)) + QChar(0x01C1) + Q(LCToStr(f, p.Im));
  }
  return s;
}

void TMainForm::GraphMMouseMove(QPoint pos) {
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

QString TMainForm::MarkerText(int index) const {
  if (index < 0 || index >= static_cast<int>(GraphM->Markers.size()))
    return {};
  const TGraphPoint m = GraphM->Markers[index];
  const std::string sep = QLocale().groupSeparator().toStdString();
  return Q(text::FormatFloat("#,##0", double(text::RoundHalfEven(m.X / 1000.0)), sep)) + "kHz, " +
         Q(text::FormatFloat("#0.0", m.Y));
}

void TMainForm::ToggleMarkerAt(QPoint pos) {
  std::vector<TGraphPoint>& markers = GraphM->Markers;
  for (size_t k = 0; k < markers.size(); ++k) {
    const QPoint p = GraphM->GraphPointToPoint(markers[k]);
    if (std::abs(p.x() - pos.x()) < 10 && std::abs(p.y() - pos.y()) < 10) {
      markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(k));
      GraphM->Invalidate();
      return;
    }
  }
  TGraphPoint gp = GraphM->PointToGraphPoint(pos);
  const int n = S().MeasuredData.NearestIndex(gp.X);
  if (n >= 0) {
    const std::vector<TRectComplex>& src =
        S().MeasuredData.matched.empty() ? S().MeasuredData.data : S().MeasuredData.matched;
    gp.Y = CalcSWR(src[std::min<size_t>(n, src.size() - 1)], S().Impedance());
  }
  markers.push_back(gp);
  GraphM->Invalidate();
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
  if (!name.isEmpty())
    SaveImage(name);
}

void TMainForm::SaveImage(const QString& fileName) {
  const QImage picture = GraphM->DrawToBitmap();
  const QByteArray format = HasSuffix(fileName, ".png") ? "PNG" : "JPEG";
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw Error(
        Std(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString())));
  QImageWriter writer(&file, format);
  if (format == "JPEG")
    writer.setQuality(90);
  if (!writer.write(picture) || !file.commit())
    throw Error(
        Std(QStringLiteral("Cannot save image \"%1\". %2")
                .arg(fileName, writer.error() != QImageWriter::UnknownError ? writer.errorString()
                                                                            : file.errorString())));
}

void TMainForm::SaveTracksClick() {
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

void TMainForm::SaveTracks(const QString& fileName) {
  if (HasSuffix(fileName, ".s1p"))
    S().MeasuredData.SaveTouchstone(Std(fileName), S().Impedance().SystemZ0);
  else
    S().MeasuredData.SaveToFile(Std(fileName));
}

void TMainForm::LoadTracksClick() {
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

void TMainForm::LoadTracks(const QString& fileName) {
  if (Busy())
    return; // the sweep owns S().MeasuredData until it ends
  if (HasSuffix(fileName, ".s1p"))
    S().MeasuredData.LoadTouchstone(Std(fileName));
  else
    S().MeasuredData.LoadFromFile(Std(fileName));
  S().range_start = S().MeasuredData.range_start / 1000;
  S().range_stop = S().MeasuredData.range_stop / 1000;
  S().range_points = S().MeasuredData.range_points - 1;
  UpdateRangeCaption();
  ShowMeasuredData();
  HiliteGraph();
}

} // namespace rf::ohmfinch
