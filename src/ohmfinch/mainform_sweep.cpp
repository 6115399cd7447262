// The impedance sweep and its display: Run, the three curves, the SWR shading, the readout
// under the pointer, markers, and the graph's file tools.

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <cmath>
#include <limits>

#include "base/errors.h"
#include "graphm.h"
#include "mainform.h"

namespace rf {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
std::string Std(const QString& s) {
  return s.toStdString();
}

// Case-insensitive, so "Graph.PNG" and "trace.S1P" take the same branch as their lower-case forms.
bool HasSuffix(const QString& name, const char* suffix) {
  return name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// Restores the cursor and the busy flag on every way out of a sweep.
class SweepScope {
public:
  // Sets the flag and the wait cursor before the first point is requested, and calls update_ so
  // the controls show the busy state at once. As a local in Sweep, its destructor undoes all three
  // even when the sweep throws.
  SweepScope(bool& busy, const std::function<void()>& update) : busy_(busy), update_(update) {
    busy_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    update_();
  }
  ~SweepScope() {
    QApplication::restoreOverrideCursor();
    busy_ = false;
    update_();
  }
  // A copy would run the destructor twice, restoring the cursor and clearing busy_ once too often.
  SweepScope(const SweepScope&) = delete;
  SweepScope& operator=(const SweepScope&) = delete;

private:
  bool& busy_;
  std::function<void()> update_;
};

} // namespace

// ---- Run ----------------------------------------------------------------------------------------

void TMainForm::btnRunClick() {
  // OnPoint runs the event loop, so a Run click can arrive during a sweep; busy_ turns it away, as
  // the closed-port test does when there is no device.
  if (busy_ || !link_.IsOpen())
    return;
  try {
    Sweep();
  } catch (const AbortError&) {
    // The user stopped the sweep; the points measured so far stay.
  } catch (const PortError&) {
    if (!link_.IsConnected())
      CloseDevice(); // unplugged: the port is gone, say so and show the closed state
    // When the window is waiting to close, the port error is swallowed so the close below still
    // happens; otherwise it goes on to the caller.
    if (!closePending_)
      throw;
  }
  // closeEvent sets closePending_ during a sweep. The close is queued with a zero-delay timer, so
  // it runs from the event loop after this handler, by which time SweepScope has cleared busy_.
  if (closePending_)
    QTimer::singleShot(0, this, &QWidget::close);
}

void TMainForm::btnStopClick() {
  // Outside a sweep, Stop does nothing.
  if (busy_)
    link_.Abort();
}

void TMainForm::Sweep() {
  NeedCalibration();
  // kHz become Hz in 64 bits so the check can see an overflow. A range_stop of 3,000,000 kHz gives
  // 3,000,000,000 Hz, which is above the int32 limit, so it raises the error instead of wrapping.
  const int64_t start64 = int64_t{range_start} * 1000;
  const int64_t stop64 = int64_t{range_stop} * 1000;
  if (start64 < 0 || stop64 > std::numeric_limits<int32_t>::max() || range_points <= 0)
    throw Error("Invalid start/stop freq");
  const int32_t start = static_cast<int32_t>(start64);
  const int32_t stop = static_cast<int32_t>(stop64);
  // The step is rounded half-even, so the last point need not land on stop. For example, 1000 to
  // 2000 kHz with 3 intervals gives a step of 333,333 Hz and a last point of 1,999,999 Hz, while
  // 1000 to 30000 kHz with 100 intervals gives exactly 290,000 Hz.
  const int32_t step =
      static_cast<int32_t>(text::RoundHalfEven(double(stop64 - start64) / range_points));
  const int32_t points = range_points + 1;

  // The same range again updates the curves point by point instead of starting afresh.
  const bool needClear = !(MeasuredData.range_start == start && MeasuredData.range_stop == stop &&
                           MeasuredData.range_points == points);
  // Old shading is dropped now and rebuilt by HiliteGraph once the sweep ends or stops.
  GraphM->Hilite2.clear();
  if (needClear) {
    for (int c = 0; c < GraphM->Curves().Count(); ++c)
      GraphM->Curves()[c]->ClearPoints();
    MeasuredData.data.clear();
    // Axis defaults are restored only for a new range; a repeated range keeps the scales as they
    // were.
    GraphM->SetMinYValue(1);
    GraphM->SetMaxYValue(2);
    GraphM->SetMinYRValue(0);
    GraphM->SetMaxYRValue(50);
    GraphM->SetScaleXY(100);
  }
  ApplyCurveVisibility();

  // Made after the checks and the clearing, so an invalid range or a missing calibration never
  // flips busy_ or the controls.
  SweepScope scope(busy_, [this] { UpdateControls(); });
  GraphM->SetMinXValue(start);
  GraphM->SetMaxXValue(stop);
  VNASetFreq(link_, start);
  MeasuredData.range_start = start;
  MeasuredData.range_stop = stop;
  MeasuredData.step = step;
  MeasuredData.range_points = points;
  // The stored data restart from default values even when the curves are kept, so after a stop the
  // points not reached hold those defaults.
  MeasuredData.data.assign(points, TRectComplex{});

  std::vector<TVNAData> readings;
  try {
    // Each reading arrives with its index; OnPoint turns the index into a frequency.
    VNASweep(
        link_, vnaState_, step, points,
        [&](int i, const TVNAData& reading) { OnPoint(i, reading, needClear, start, step); },
        readings);
  } catch (const AbortError&) {
    // The device is still sending the rest of the sweep: let it finish before "o".
    link_.Drain(300, 60000);
    VNAStop(link_);
    HiliteGraph();
    throw;
  } catch (...) {
    HiliteGraph();
    throw;
  }
  VNAStop(link_);
  HiliteGraph();
}

void TMainForm::OnPoint(int i, const TVNAData& reading, bool needClear, int32_t start,
                        int32_t step) {
  // Index times step is computed in 64 bits before narrowing. With the default range, point 100 is
  // 1,000,000 + 100 × 290,000 = 30,000,000 Hz.
  const int32_t f = static_cast<int32_t>(int64_t{start} + int64_t{i} * step);
  const TRectComplex z = calibration_.Cvt(f, reading);
  // An index outside the sweep's point count is dropped without touching the data or the curves.
  if (i < 0 || i >= static_cast<int>(MeasuredData.data.size()))
    return;
  MeasuredData.data[i] = z;
  const double s = CalcSWR(z, impedance_);
  const double values[3] = {s, z.Re, z.Im};
  for (int c = 0; c < 3; ++c) {
    TCurve* curve = GraphM->Curves()[c];
    // After a clear, each point is appended. On a repeated range, point i is overwritten in place,
    // or appended when the old curve is shorter (for example after an earlier stopped sweep).
    // Curves 0, 1 and 2 are SWR, R and X, the same order ShowMeasuredData uses.
    if (needClear || i >= curve->Count())
      curve->AddPoint(f, values[c]);
    else
      curve->SetPoint(i, {double(f), values[c]});
  }
  // The curves get the raw calibrated value; the matching network is applied only when
  // ShowMeasuredData rebuilds them.
  GraphM->Invalidate();
  // The window stays usable and the curves are seen growing even when the lines are
  // already waiting in the buffer.
  QCoreApplication::processEvents();
}

// ---- Display from the stored sweep
// ------------------------------------------------------------------

TRectComplex TMainForm::DisplayedZ(int index) const {
  // index must be a valid position in MeasuredData.data, since nothing here checks it. With a
  // network applied, the value is transformed at that point's own frequency.
  const TRectComplex z = MeasuredData.data[index];
  if (ApplyMatch && !MatchNetwork.empty())
    return CalcMatchedZ(double(MeasuredData.PointFreq(index)), z, MatchNetwork);
  return z;
}

// Rebuilds all three curves from MeasuredData in one batch without touching the device. The
// shading is cleared and left for the caller's HiliteGraph, as EnableMatch and LoadTracks do. With
// no data the curves stay empty and the X axis is left as it was.
void TMainForm::ShowMeasuredData() {
  TCurves& curves = GraphM->Curves();
  curves.BeginUpdate();
  GraphM->Hilite2.clear();
  for (int c = 0; c < 3; ++c)
    curves[c]->ClearPoints();
  if (!MeasuredData.data.empty()) {
    GraphM->SetMinXValue(MeasuredData.range_start);
    GraphM->SetMaxXValue(MeasuredData.range_stop);
    const bool applied = ApplyMatch && !MatchNetwork.empty();
    // matched is refilled only when a network is applied. Otherwise it stays empty, which makes
    // HiliteGraph and ToggleMarkerAt read the raw data.
    MeasuredData.matched.clear();
    const int n = static_cast<int>(MeasuredData.data.size());
    std::vector<TGraphPoint> pts[3];
    for (auto& p : pts)
      p.reserve(n);
    for (int i = 0; i < n; ++i) {
      const double f = double(MeasuredData.PointFreq(i));
      const TRectComplex z = DisplayedZ(i);
      if (applied)
        MeasuredData.matched.push_back(z);
      pts[0].push_back({f, CalcSWR(z, impedance_)});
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

// Shades spans where SWR is at most 2; a value that is not a number counts as inside, since !(x >
// 2) holds for it. For example, SWRs 1.5, 1.8, 2.5, 1.9, 1.7 at f0..f4 give spans [f0, f2] and
// [f3, f4]. A single-point sweep gets no span.
void TMainForm::HiliteGraph() {
  const std::vector<TRectComplex>& src =
      MeasuredData.matched.empty() ? MeasuredData.data : MeasuredData.matched;
  GraphM->Hilite2.clear();
  const int n = static_cast<int>(src.size());
  if (cbSWRLimit->isChecked() && n > 0) {
    auto swrOk = [&](int i) { return !(CalcSWR(src[i], impedance_) > 2); };
    bool inside = swrOk(0);
    double first = MeasuredData.range_start;
    for (int i = 1; i < n; ++i) {
      const double fi = double(MeasuredData.PointFreq(i));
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
  // Markers keep their X, but their Y is recomputed as the SWR of the nearest stored point
  // (clamped to the last one), so they follow a new sweep or a match toggle.
  if (n > 0)
    for (TGraphPoint& m : GraphM->Markers)
      m.Y = CalcSWR(src[std::min(NearestDataIndex(m.X), n - 1)], impedance_);
  GraphM->Invalidate();
}

void TMainForm::EnableMatch(bool enable) {
  // Order matters: ShowMeasuredData refills matched before HiliteGraph reads it.
  ApplyMatch = enable;
  ShowMeasuredData();
  HiliteGraph();
}

int TMainForm::NearestDataIndex(double freqHz) const {
  return MeasuredData.NearestIndex(freqHz);
}

// ---- Readout and markers ------------------------------------------------------------------------

QString TMainForm::ReadoutText(double freqHz) const {
  const std::string sep = QLocale().groupSeparator().toStdString();
  QString s = QStringLiteral("Frequency: ") + Q(text::FormatFloat("#,##0", freqHz, sep)) + "Hz";
  const int n = NearestDataIndex(freqHz);
  // Before any sweep, only the frequency is shown.
  if (n < 0)
    return s;
  // Component values use the nearest point's frequency, not the pointer's.
  const int32_t f = static_cast<int32_t>(MeasuredData.PointFreq(n));
  const TRectComplex z = DisplayedZ(n);
  s += QStringLiteral("      Z = ") + Q(ZToStr(z));
  s += QStringLiteral("      SWR = ") + Q(text::FormatFloat("#0.0", CalcSWR(z, impedance_)));
  // The series and parallel forms need a reactance and a non-zero frequency to convert into L or
  // C, so a purely resistive point or a 0 Hz point shows only Z and SWR.
  if (z.Im != 0 && f != 0) {
    s += QStringLiteral("      ") + Q(RToStr(z.Re)) + "+" + Q(LCToStr(f, z.Im));
    const TRectComplex p = SerToPar(z);
    s += QStringLiteral("      ") + Q(RToStr(p.Re)) + QChar(0x01C1) + Q(LCToStr(f, p.Im));
  }
  return s;
}

void TMainForm::GraphMMouseMove(QPoint pos) {
  // During a measuring drag, the label shows the X distance between the drag's two ends instead of
  // a readout; dragging from 14,000,000 to 14,350,000 gives "Δ 350,000 Hz".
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
  // Hz are shown as kHz rounded half-even: 14,250,500 Hz becomes 14,250 kHz and 14,251,500 Hz
  // becomes 14,252 kHz.
  return Q(text::FormatFloat("#,##0", double(text::RoundHalfEven(m.X / 1000.0)), sep)) + "kHz, " +
         Q(text::FormatFloat("#0.0", m.Y));
}

void TMainForm::ToggleMarkerAt(QPoint pos) {
  std::vector<TGraphPoint>& markers = GraphM->Markers;
  // A click less than 10 pixels from a marker on both axes removes the first such marker;
  // otherwise a new one is added.
  for (size_t k = 0; k < markers.size(); ++k) {
    const QPoint p = GraphM->GraphPointToPoint(markers[k]);
    if (std::abs(p.x() - pos.x()) < 10 && std::abs(p.y() - pos.y()) < 10) {
      markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(k));
      GraphM->Invalidate();
      return;
    }
  }
  // The new marker keeps the pointer's X, and only Y is set to the SWR of the nearest point; with
  // no data it keeps the pointer's Y.
  TGraphPoint gp = GraphM->PointToGraphPoint(pos);
  const int n = NearestDataIndex(gp.X);
  if (n >= 0) {
    const std::vector<TRectComplex>& src =
        MeasuredData.matched.empty() ? MeasuredData.data : MeasuredData.matched;
    gp.Y = CalcSWR(src[std::min<size_t>(n, src.size() - 1)], impedance_);
  }
  markers.push_back(gp);
  GraphM->Invalidate();
}

// ---- Files
// ----------------------------------------------------------------------------------------

void TMainForm::SaveImageClick() {
  const QString name = prompts_.FileName(
      this, {QStringLiteral("Save image"),
             options_.programDir,
             QString(),
             {QStringLiteral("JPEG Image File (*.jpg)"), QStringLiteral("PNG Image File (*.png)")},
             true});
  if (!name.isEmpty())
    SaveImage(name);
}

void TMainForm::SaveImage(const QString& fileName) {
  const QImage picture = GraphM->DrawToBitmap();
  // Any name not ending in .png is written as JPEG, whatever its suffix.
  const QByteArray format = HasSuffix(fileName, ".png") ? "PNG" : "JPEG";
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
  // leaves an existing file as it was.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw Error(
        Std(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString())));
  QImageWriter writer(&file, format);
  if (format == "JPEG")
    writer.setQuality(90);
  // The message uses the writer's error when it has one and the file's otherwise, which covers a
  // failed commit.
  if (!writer.write(picture) || !file.commit())
    throw Error(
        Std(QStringLiteral("Cannot save image \"%1\". %2")
                .arg(fileName, writer.error() != QImageWriter::UnknownError ? writer.errorString()
                                                                            : file.errorString())));
}

void TMainForm::SaveTracksClick() {
  // With no sweep stored, the click does nothing, not even open the dialog.
  if (MeasuredData.data.empty())
    return;
  const QString name = prompts_.FileName(this, {QStringLiteral("Save tracks"),
                                                options_.programDir,
                                                QString(),
                                                {QStringLiteral("Impedance data (*.vna.csv)"),
                                                 QStringLiteral("Touchstone 1.1 (*.s1p)")},
                                                true});
  if (!name.isEmpty())
    SaveTracks(name);
}

void TMainForm::SaveTracks(const QString& fileName) {
  // Touchstone files record the reference impedance; any other name is saved as impedance CSV.
  if (HasSuffix(fileName, ".s1p"))
    MeasuredData.SaveTouchstone(Std(fileName), impedance_.SystemZ0);
  else
    MeasuredData.SaveToFile(Std(fileName));
}

void TMainForm::LoadTracksClick() {
  if (busy_)
    return;
  const QString name =
      prompts_.FileName(this, {QStringLiteral("Load tracks"),
                               options_.programDir,
                               QString(),
                               {QStringLiteral("Impedance data (*.vna.csv *.s1p)")},
                               false});
  if (!name.isEmpty())
    LoadTracks(name);
}

void TMainForm::LoadTracks(const QString& fileName) {
  if (busy_)
    return; // the sweep owns MeasuredData until it ends
  // Only .s1p is read as Touchstone; any other name is read as impedance CSV.
  if (HasSuffix(fileName, ".s1p"))
    MeasuredData.LoadTouchstone(Std(fileName));
  else
    MeasuredData.LoadFromFile(Std(fileName));
  // MeasuredData holds Hz and a point count. Integer division truncates, so a file starting at
  // 1,500,500 Hz sets range_start to 1500 kHz, and the next Run sees a different range and clears
  // the curves.
  range_start = MeasuredData.range_start / 1000;
  range_stop = MeasuredData.range_stop / 1000;
  range_points = MeasuredData.range_points - 1;
  UpdateRangeCaption();
  ShowMeasuredData();
  HiliteGraph();
}

} // namespace rf
