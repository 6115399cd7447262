/*
 * Turns the session's measured impedances into three graph curves (SWR, R and X) and keeps the
 * graph's shading, markers and readout in step with them. SetUp adds the curves once, in the order
 * every other method indexes them: 0 is SWR, 1 is R, 2 is X. For a sweep, PrepareSweep resets,
 * then TakePoints writes each batch into both the session's data and the curves. ShowMeasuredData
 * rebuilds the curves, through the matching network when it is applied, and fills the session's
 * matched list, which HiliteGraph and ToggleMarkerAt read in preference to the raw data.
 */
#include "impedanceview.h"

#include <QLocale>
#include <cmath>

#include "base/errors.h"
#include "graphm.h"
#include "picturesave.h"
#include "session.h"

namespace rf::ohmfinch {

namespace {

constexpr TColor kBandColor = 0xFFF1D7; // 0xBBGGRR
constexpr TColor kSwrColor = 0xDFFDFF;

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

TImpedanceView::TImpedanceView(TSession& session, TGraphM& graph)
    : session_(session), graph_(graph) {}

void TImpedanceView::SetUp(const QString& bandsPath) {
  // Hilite1 holds the band ranges from the band file; Hilite2 holds the SWR < 2 ranges that
  // HiliteGraph computes.
  graph_.Hilite1Color = kBandColor;
  graph_.Hilite2Color = kSwrColor;
  graph_.Hilite1.clear();
  // Band edges are copied unchanged into the graph's X values.
  for (const TBand& b : LoadBandFile(bandsPath.toStdString()))
    graph_.Hilite1.push_back({double(b.Lower), double(b.Upper)});

  const struct {
    const char* caption;
    TColor color;
    TAxis axis;
  } curves[] = {{"SWR", 0x0000FF, axLeft}, {"R", 0xFF0000, axRight}, {"X", 0x00FF00, axRight}};
  // Each curve is added hidden; the window turns it on from its check box.
  for (const auto& c : curves) {
    TCurve* curve = graph_.Curves().Add();
    curve->SetCaption(c.caption);
    curve->SetColor(c.color);
    curve->SetAxis(c.axis);
    curve->SetThickLine(3);
    curve->SetVisible(false);
  }
  graph_.NoteY = QStringLiteral("SWR");

}

void TImpedanceView::ShowEmptyRange() {
  // The session's range is in kHz and the graph's X axis in Hz, so a start of 1800 becomes
  // 1,800,000.
  graph_.SetMinXValue(double(session_.range_start) * 1000);
  graph_.SetMaxXValue(double(session_.range_stop) * 1000);
  // These are the same empty axes PrepareSweep sets for a new range: SWR from 1 to 2 on the left,
  // R and X from 0 to 50 on the right.
  graph_.SetMinYValue(1);
  graph_.SetMaxYValue(2);
  graph_.SetMinYRValue(0);
  graph_.SetMaxYRValue(50);
}

TRectComplex TImpedanceView::DisplayedZ(int index) const {
  const TRectComplex z = session_.MeasuredData.data[index];
  // The network is used only when the flag is set and the network is non-empty; otherwise the
  // corrected data is shown as measured.
  if (session_.ApplyMatch && !session_.MatchNetwork.empty())
    return CalcMatchedZ(double(session_.MeasuredData.PointFreq(index)), z, session_.MatchNetwork);
  return z;
}

void TImpedanceView::PrepareSweep(bool needClear) {
  // The old shading would not match the new sweep, so it goes on every sweep, cleared or not.
  graph_.Hilite2.clear();
  if (needClear) {
    for (int c = 0; c < graph_.Curves().Count(); ++c)
      graph_.Curves()[c]->ClearPoints();
    session_.MeasuredData.data.clear();
    graph_.SetMinYValue(1);
    graph_.SetMaxYValue(2);
    graph_.SetMinYRValue(0);
    graph_.SetMaxYRValue(50);
    graph_.SetScaleXY(100);
  }
}

void TImpedanceView::TakePoints(TPointBatch& batch, bool needClear) {
  // Take empties the batch and resets its posted flag, so the worker's next Add posts a new take.
  const auto points = batch.Take();
  if (points.empty())
    return;
  TMeasuredData& data = session_.MeasuredData;
  TCurve* curves[3] = {graph_.Curves()[0], graph_.Curves()[1], graph_.Curves()[2]};
  for (TCurve* c : curves)
    c->BeginUpdate();
  for (const auto& [i, z] : points) {
    // Points whose index lies outside the data already held are dropped, so the data must hold the
    // sweep's point count before the first batch arrives.
    if (i < 0 || i >= static_cast<int>(data.data.size()))
      continue;
    data.data[i] = z;
    const double f = double(data.PointFreq(i));
    const double values[3] = {CalcSWR(z, session_.Impedance()), z.Re, z.Im};
    for (int c = 0; c < 3; ++c) {
      // A new range appends points in arrival order. The same range again replaces point i, or
      // appends while the curve is still shorter than i + 1.
      if (needClear || i >= curves[c]->Count())
        curves[c]->AddPoint(f, values[c]);
      else
        curves[c]->SetPoint(i, {f, values[c]});
    }
  }
  for (TCurve* c : curves)
    c->EndUpdate();
  // One repaint per batch rather than one per point.
  graph_.Invalidate();
}

void TImpedanceView::ShowMeasuredData() {
  TCurves& curves = graph_.Curves();
  curves.BeginUpdate();
  graph_.Hilite2.clear();
  for (int c = 0; c < 3; ++c)
    curves[c]->ClearPoints();
  if (!session_.MeasuredData.data.empty()) {
    graph_.SetMinXValue(session_.MeasuredData.range_start);
    graph_.SetMaxXValue(session_.MeasuredData.range_stop);
    const bool applied = session_.ApplyMatch && !session_.MatchNetwork.empty();
    // matched is rebuilt from scratch and filled only while the network is applied; left empty, it
    // makes HiliteGraph and ToggleMarkerAt fall back to the raw data.
    session_.MeasuredData.matched.clear();
    const int n = static_cast<int>(session_.MeasuredData.data.size());
    // Points are collected first and handed over with one SetPoints call per curve.
    std::vector<TGraphPoint> pts[3];
    for (auto& p : pts)
      p.reserve(n);
    for (int i = 0; i < n; ++i) {
      const double f = double(session_.MeasuredData.PointFreq(i));
      const TRectComplex z = DisplayedZ(i);
      if (applied)
        session_.MeasuredData.matched.push_back(z);
      pts[0].push_back({f, CalcSWR(z, session_.Impedance())});
      pts[1].push_back({f, z.Re});
      pts[2].push_back({f, z.Im});
    }
    for (int c = 0; c < 3; ++c) {
      curves[c]->BeginUpdate();
      curves[c]->SetPoints(std::move(pts[c]));
      curves[c]->EndUpdate();
    }
  }
  curves.EndUpdate();
}

void TImpedanceView::HiliteGraph(bool swrLimit) {
  const std::vector<TRectComplex>& src =
      session_.MeasuredData.matched.empty() ? session_.MeasuredData.data : session_.MeasuredData.matched;
  graph_.Hilite2.clear();
  const int n = static_cast<int>(src.size());
  if (swrLimit && n > 0) {
    // Written as "not above 2", so a value that compares false with 2, such as NaN, counts as
    // inside.
    auto swrOk = [&](int i) { return !(CalcSWR(src[i], session_.Impedance()) > 2); };
    // A shaded range starts at the range start when the first point is inside, else at the point
    // where the SWR comes back inside. It ends at the first point outside, or at the last point.
    // Points at 1000, 1100, 1200 and 1300 Hz with SWR 1.5, 3, 1.8 and 1.9 shade 1000-1100 and
    // 1200-1300.
    bool inside = swrOk(0);
    double first = session_.MeasuredData.range_start;
    for (int i = 1; i < n; ++i) {
      const double fi = double(session_.MeasuredData.PointFreq(i));
      if (inside) {
        if (!swrOk(i) || i == n - 1) {
          graph_.Hilite2.push_back({first, fi});
          inside = false;
        }
      } else if (swrOk(i)) {
        first = fi;
        inside = true;
      }
    }
  }
  // Each marker's height becomes the SWR at the data point nearest its frequency, with the index
  // clamped to the last point.
  if (n > 0)
    for (TGraphPoint& m : graph_.Markers)
      m.Y = CalcSWR(src[std::min(session_.MeasuredData.NearestIndex(m.X), n - 1)], session_.Impedance());
  graph_.Invalidate();
}

QString TImpedanceView::ReadoutText(double freqHz) const {
  // Frequency digits are grouped with the locale's thousands separator.
  const std::string sep = QLocale().groupSeparator().toStdString();
  QString s = QStringLiteral("Frequency: ") + Q(text::FormatFloat("#,##0", freqHz, sep)) + "Hz";
  const int n = session_.MeasuredData.NearestIndex(freqHz);
  // With no nearest point (no data), the readout is just the frequency.
  if (n < 0)
    return s;
  const int32_t f = static_cast<int32_t>(session_.MeasuredData.PointFreq(n));
  const TRectComplex z = DisplayedZ(n);
  s += QStringLiteral("      Z = ") + Q(ZToStr(z));
  s += QStringLiteral("      SWR = ") + Q(text::FormatFloat("#0.0", CalcSWR(z, session_.Impedance())));
  // The series form R+L/C and its parallel equivalent from SerToPar are added only when there is
  // reactance and the point frequency is nonzero.
  if (z.Im != 0 && f != 0) {
    s += QStringLiteral("      ") + Q(RToStr(z.Re)) + "+" + Q(LCToStr(f, z.Im));
    const TRectComplex p = SerToPar(z);
    s += QStringLiteral("      ") + Q(RToStr(p.Re)) + QChar(0x01C1) + Q(LCToStr(f, p.Im));
  }
  return s;
}

QString TImpedanceView::MarkerText(int index) const {
  if (index < 0 || index >= static_cast<int>(graph_.Markers.size()))
    return {};
  const TGraphPoint m = graph_.Markers[index];
  const std::string sep = QLocale().groupSeparator().toStdString();
  // Hz become whole kHz, rounded half to even, followed by the SWR to one decimal: a marker at
  // 14,200,500 Hz reads "14,200kHz".
  return Q(text::FormatFloat("#,##0", double(text::RoundHalfEven(m.X / 1000.0)), sep)) + "kHz, " +
         Q(text::FormatFloat("#0.0", m.Y));
}

void TImpedanceView::ToggleMarkerAt(QPoint pos) {
  std::vector<TGraphPoint>& markers = graph_.Markers;
  for (size_t k = 0; k < markers.size(); ++k) {
    const QPoint p = graph_.GraphPointToPoint(markers[k]);
    // A marker within 9 pixels of the pointer on both axes is removed (the first one found), and
    // nothing is added.
    if (std::abs(p.x() - pos.x()) < 10 && std::abs(p.y() - pos.y()) < 10) {
      markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(k));
      graph_.Invalidate();
      return;
    }
  }
  // Otherwise a new marker goes at the pointer's frequency. With data, its height is the SWR of
  // the nearest point; without data, it keeps the pointer's own Y.
  TGraphPoint gp = graph_.PointToGraphPoint(pos);
  const int n = session_.MeasuredData.NearestIndex(gp.X);
  if (n >= 0) {
    const std::vector<TRectComplex>& src =
        session_.MeasuredData.matched.empty() ? session_.MeasuredData.data : session_.MeasuredData.matched;
    gp.Y = CalcSWR(src[std::min<size_t>(n, src.size() - 1)], session_.Impedance());
  }
  markers.push_back(gp);
  graph_.Invalidate();
}

void TImpedanceView::SaveImage(const QString& fileName) const {
  SavePicture(graph_.DrawToBitmap(), fileName);
}

void TImpedanceView::SaveTracks(const QString& fileName) const {
  // The suffix test ignores case, so ".S1P" also writes Touchstone, with the system Z0 as
  // reference; any other name gets the program's own format.
  if (HasSuffix(fileName, ".s1p"))
    session_.MeasuredData.SaveTouchstone(Std(fileName), session_.Impedance().SystemZ0);
  else
    session_.MeasuredData.SaveToFile(Std(fileName));
}

void TImpedanceView::LoadTracks(const QString& fileName) {
  if (HasSuffix(fileName, ".s1p"))
    session_.MeasuredData.LoadTouchstone(Std(fileName));
  else
    session_.MeasuredData.LoadFromFile(Std(fileName));
  // The file's range in Hz becomes the session's range in kHz: 1,800,000 becomes 1800.
  session_.range_start = session_.MeasuredData.range_start / 1000;
  session_.range_stop = session_.MeasuredData.range_stop / 1000;
  // range_points is stored as one less than the file's count.
  session_.range_points = session_.MeasuredData.range_points - 1;
}

} // namespace rf::ohmfinch
