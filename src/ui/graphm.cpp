// TGraphM: construction, properties, data, zoom and conversions. Drawing is in
// graphm_draw.cpp, mouse, keys, hints and the navigator glue in graphm_input.cpp.
#include "graphm.h"

#include "graph/graphscale.h"
#include "graph/tracktext.h"
#include "navigator.h"

#include <QMetaObject>
#include <algorithm>
#include <cmath>

namespace rf {

namespace {
// Data changes repaint at most this often; a sweep appends far more points per second.
constexpr int kRepaintIntervalMs = 20;
} // namespace

// Any change to the tracks goes through the merged repaint. Opaque painting with no system
// background fits a paint that copies a complete picture. Mouse tracking delivers moves without a
// button held down.
TGraphM::TGraphM(QWidget* parent) : QWidget(parent), FCurves(std::make_unique<TCurves>()) {
  FCurves->OnChange = [this] { Invalidate(); };
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::TabFocus);
  setMouseTracking(true);
  resize(320, 210);
  repaintTimer_.setSingleShot(true);
  connect(&repaintTimer_, &QTimer::timeout, this, [this] { update(); });
}

TGraphM::~TGraphM() {
  if (watchedWindow_)
    watchedWindow_->removeEventFilter(this);
  // FCurves is destroyed after this body runs; clearing the callback keeps it from reaching back
  // into the widget being destroyed.
  FCurves->OnChange = nullptr;
}

// ---- Data -----------------------------------------------------------------------------------

void TGraphM::SetCurves(const TCurves& source) {
  FCurves->Assign(source);
}

void TGraphM::AddMarker(double x, double y) {
  Markers.push_back({x, y});
  Invalidate();
}

void TGraphM::ClearMarkers() {
  Markers.clear();
  Invalidate();
}

void TGraphM::SaveToStrings(std::vector<std::string>& S) const {
  SaveTracksToStrings(Markers, *FCurves, S);
}

void TGraphM::LoadFromStrings(const std::vector<std::string>& S) {
  LoadTracksFromStrings(S, Markers, *FCurves);
  Invalidate();
}

void TGraphM::AddPointQueued(TCurve* track, double x, double y) {
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queued_.push_back({track, {x, y}});
    // Only the first point queued after a flush posts a flush; later points join the pending
    // batch. The post is made outside the lock and runs FlushQueued on this widget's thread.
    post = !flushPosted_;
    flushPosted_ = true;
  }
  if (post)
    QMetaObject::invokeMethod(
        this, [this] { FlushQueued(); }, Qt::QueuedConnection);
}

void TGraphM::AddPointsQueued(TCurve* track, std::vector<TGraphPoint> points) {
  // An empty list posts nothing.
  if (points.empty())
    return;
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queued_.reserve(queued_.size() + points.size());
    for (const TGraphPoint& p : points)
      queued_.push_back({track, p});
    post = !flushPosted_;
    flushPosted_ = true;
  }
  if (post)
    QMetaObject::invokeMethod(
        this, [this] { FlushQueued(); }, Qt::QueuedConnection);
}

void TGraphM::FlushQueued() {
  std::vector<std::pair<TCurve*, TGraphPoint>> batch;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Swapping under the lock lets producers go on queueing while the batch is appended. Resetting
    // flushPosted_ means the next point posts a new flush.
    batch.swap(queued_);
    flushPosted_ = false;
  }
  TCurve* current = nullptr;
  bool currentValid = false;
  std::vector<TCurve*> touched;
  for (const auto& [track, point] : batch) {
    // The track is checked against FCurves only where the track changes along the batch. With A,
    // A, B, A it is checked three times, but touched gives A a single BeginUpdate, and each
    // touched track gets one EndUpdate at the end.
    if (track != current) {
      current = track;
      currentValid = FCurves->IndexOf(track) >= 0;
      if (currentValid && std::find(touched.begin(), touched.end(), track) == touched.end()) {
        track->BeginUpdate();
        touched.push_back(track);
      }
    }
    if (currentValid)
      current->AddPoint(point.X, point.Y);
  }
  for (TCurve* t : touched)
    t->EndUpdate();
}

// ---- Properties -----------------------------------------------------------------------------

void TGraphM::SetColorAxis(TColor v) {
  AssignAndRepaint(FColorAxis, v, v);
}

void TGraphM::SetMinXValue(double v) {
  AssignAndRepaint(FMinXValue, v, v);
}

void TGraphM::SetMaxXValue(double v) {
  // The comparison uses the given value. SetMaxXValue(-5) stores 0 and repaints, and a repeated -5
  // differs from the stored 0, so it repaints again.
  AssignAndRepaint(FMaxXValue, v, v > 0 ? v : 0);
}

void TGraphM::SetMinYValue(double v) {
  AssignAndRepaint(FMinYValue, v, v);
}

void TGraphM::SetMaxYValue(double v) {
  AssignAndRepaint(FMaxYValue, v, v < 0 ? 0 : v);
}

void TGraphM::SetMinYRValue(double v) {
  AssignAndRepaint(FMinYRValue, v, v);
}

void TGraphM::SetMaxYRValue(double v) {
  AssignAndRepaint(FMaxYRValue, v, v);
}

void TGraphM::SetGridX(bool v) {
  AssignAndRepaint(FGridX, v, v);
}

void TGraphM::SetGridY(bool v) {
  AssignAndRepaint(FGridY, v, v);
}

void TGraphM::SetColor(TColor v) {
  // Unlike the other setters, this one repaints even when the colour is unchanged.
  FColor = v;
  Invalidate();
}

void TGraphM::SetColorGrid(TColor v) {
  AssignAndRepaint(FColorGrid, v, v);
}

void TGraphM::SetStepScale(int v) {
  if (v != FStepScale) {
    // A value of 0 or below is stored as 100. A changed step only shows on the picture while
    // zoomed.
    FStepScale = v > 0 ? v : 100;
    if (Zoomed())
      Invalidate();
  }
}

void TGraphM::SetDecimalHint(int v) {
  // Only the value is stored; no repaint is requested.
  if (v >= 0 && v <= 6)
    FDecimalHint = v;
}

void TGraphM::SetShowTextScale(bool v) {
  AssignAndRepaint(FShowTextScale, v, v);
}

void TGraphM::SetPrecision(int v) {
  AssignAndRepaint(FPrecision, v, (v < 0 || v > 3) ? 1 : v);
}

void TGraphM::SetDetails(bool v) {
  AssignAndRepaint(FDetails, v, v);
}

void TGraphM::SetTabStop(bool v) {
  setFocusPolicy(v ? Qt::TabFocus : Qt::NoFocus);
}

void TGraphM::Invalidate() {
  // A pending timer already covers this request. A widget that has never painted counts as due, so
  // it updates at once. If the last paint was 5 ms ago, the timer fires after the remaining 15 ms.
  if (repaintTimer_.isActive())
    return;
  const qint64 since = lastPaint_.isValid() ? lastPaint_.elapsed() : kRepaintIntervalMs;
  if (since >= kRepaintIntervalMs)
    update();
  else
    repaintTimer_.start(static_cast<int>(kRepaintIntervalMs - since));
}

// ---- Tracks in use --------------------------------------------------------------------------

bool TGraphM::AnyVisible() const {
  for (int i = 0; i < FCurves->Count(); ++i)
    if (FCurves->GetItem(i)->Visible())
      return true;
  return false;
}

bool TGraphM::AnyVisibleOn(bool rightAxis) const {
  for (int i = 0; i < FCurves->Count(); ++i) {
    const TCurve* c = FCurves->GetItem(i);
    // Any axis other than axLeft counts as the right axis.
    if (c->Visible() && (c->Axis() != axLeft) == rightAxis)
      return true;
  }
  return false;
}

bool TGraphM::AnyTrackWithPoints() const {
  for (int i = 0; i < FCurves->Count(); ++i)
    if (FCurves->GetItem(i)->Count() > 1)
      return true;
  return false;
}

// ---- Conversions ----------------------------------------------------------------------------

void TGraphM::UpdateLayoutForConversion() {
  const int H = height();
  // These must match what the drawing computed. The caption rectangles come from the last drawing.
  LenY = H - MargY - 8;
  // The drawing leaves room for the Y caption; the conversions must use the same plot area
  // or the values under the pointer would be off by that room.
  MargX = RTextY.right() + 20 + (NoteY.isEmpty() ? 0 : 12);
  LenX = width() - MargX - RTextX.right() / 2 - 3;
}

TGraphPoint TGraphM::PointToGraphPoint(QPoint P) {
  UpdateLayoutForConversion();
  // Equal X limits would divide by zero, so a default point is returned instead.
  if (FMinXValue == FMaxXValue)
    return {};
  const int H = height();
  if (P.x() == -1)
    P = QPoint(MargX + LenX / 2, H - MargY - LenY / 2);
  // Example: with LenX 200, full X 0..100 and SclKX 2, kX is 4 px per unit, so a pointer 100 px
  // right of MargX reads scMinX + 25. Y is measured up from the bottom margin, because pixel rows
  // grow downward.
  const double kX = LenX * SclKX / (FMaxXValue - FMinXValue);
  const double kY = LenY * SclKY / (FMaxYValue - FMinYValue);
  return {scMinX + (P.x() - MargX) / kX, scMinY + (H - MargY - P.y()) / kY};
}

TGraphPoint TGraphM::PointToGraphPointR(QPoint P) {
  UpdateLayoutForConversion();
  if (FMinXValue == FMaxXValue)
    return {};
  const int H = height();
  if (P.x() == -1)
    P = QPoint(MargX + LenX / 2, H - MargY - LenY / 2);
  const double kX = LenX * SclKX / (FMaxXValue - FMinXValue);
  const double kYr = LenY * SclKY / (FMaxYRValue - FMinYRValue);
  return {scMinX + (P.x() - MargX) / kX, scMinYr + (H - MargY - P.y()) / kYr};
}

QPoint TGraphM::GraphPointToPoint(const TGraphPoint& GP) const {
  // The layout is not recomputed here; it comes from the last drawing or conversion.
  const int H = height();
  const double kX = LenX * SclKX / (FMaxXValue - FMinXValue);
  const double kY = LenY * SclKY / (FMaxYValue - FMinYValue);
  return QPoint(ClampPx(MargX + NearestPx((GP.X - scMinX) * kX)),
                ClampPx(H - MargY - NearestPx((GP.Y - scMinY) * kY)));
}

// ---- Zoom -----------------------------------------------------------------------------------

void TGraphM::SetXWindowAround(double centre) {
  // The window width is the full range divided by the zoom. For 0..100 at 400 %, half is 12.5, so
  // a centre of 90 gives 77.5..102.5 before KeepWindowInRange sees it.
  const double half = (FMaxXValue - FMinXValue) / SclKX / 2;
  scMinX = centre - half;
  scMaxX = centre + half;
  KeepWindowInRange(scMinX, scMaxX, FMinXValue, FMaxXValue);
}

void TGraphM::SetRightWindowAround() {
  if (!AnyVisibleOn(true))
    return;
  const TGraphPoint pr = PointToGraphPointR(PHit);
  const double half = (FMaxYRValue - FMinYRValue) / SclKY / 2;
  scMinYr = pr.Y - half;
  scMaxYr = pr.Y + half;
}

void TGraphM::SetScaleX(int Value) {
  if (Value == FScaleX)
    return;
  // The value under PHit is read before the scale changes, because the conversion uses the old
  // SclKX. Values below 100 are raised to 100.
  const TGraphPoint p = PointToGraphPoint(PHit);
  FScaleX = std::max(Value, 100);
  SclKX = FScaleX / 100.0;
  SetXWindowAround(p.X);
  ScaleChange(this, FScaleX, FScaleY);
  Invalidate();
}

void TGraphM::SetScaleY(int Value) {
  if (Value == FScaleY)
    return;
  const TGraphPoint p = PointToGraphPoint(PHit);
  FScaleY = std::max(Value, 100);
  SclKY = FScaleY / 100.0;
  // The left Y window is centred on p.Y. Unlike SetScaleXY, it is not passed to KeepWindowInRange
  // here.
  const double half = (FMaxYValue - FMinYValue) / SclKY / 2;
  scMinY = p.Y - half;
  scMaxY = p.Y + half;
  SetRightWindowAround();
  ScaleChange(this, FScaleX, FScaleY);
  Invalidate();
}

void TGraphM::SetScaleXY(int Value) {
  if (Value == FScaleX && Value == FScaleY)
    return;
  const TGraphPoint p = PointToGraphPoint(PHit);
  FScaleX = std::max(Value, 100);
  SclKX = FScaleX / 100.0;
  FScaleY = FScaleX;
  SclKY = SclKX;
  SetXWindowAround(p.X);
  const double half = (FMaxYValue - FMinYValue) / SclKY / 2;
  scMinY = p.Y - half;
  scMaxY = p.Y + half;
  KeepWindowInRange(scMinY, scMaxY, FMinYValue, FMaxYValue);
  SetRightWindowAround();
  ScaleChange(this, FScaleX, FScaleY);
  Invalidate();
}

void TGraphM::ScaleChange(QObject* /*Source*/, int NewScaleX, int NewScaleY) {
  if (OnScaleChange)
    OnScaleChange(this, NewScaleX, NewScaleY);
}

void TGraphM::SetAutoScaleY() {
  bool foundL = false, foundR = false;
  double minL = 0, maxL = 0, minR = 0, maxR = 0;
  for (int i = 0; i < FCurves->Count(); ++i) {
    const TCurve* c = FCurves->GetItem(i);
    if (!c->Visible())
      continue;
    const bool left = c->Axis() == axLeft;
    bool& found = left ? foundL : foundR;
    double& lo = left ? minL : minR;
    double& hi = left ? maxL : maxR;
    // Only points inside the X window with a finite Y count, collected separately for each axis.
    for (const TGraphPoint& p : c->Points()) {
      if (p.X < scMinX || p.X > scMaxX || !std::isfinite(p.Y))
        continue;
      if (!found) {
        lo = hi = p.Y;
        found = true;
      } else {
        lo = std::min(lo, p.Y);
        hi = std::max(hi, p.Y);
      }
    }
  }
  if (!foundL && !foundR)
    return;
  // Margin from the smallest value's magnitude on both sides. An axis whose values are all
  // zero would get a window of no height; it gets -1 .. 1 instead.
  auto fit = [](double lo, double hi, double& outLo, double& outHi) {
    // Example: lo -20 and hi 10 give a margin of 0.6, so the window is -20.6..10.6. All zeros give
    // a margin of 0, which fails the test below and becomes -1..1.
    const double m = 0.03 * std::fabs(lo);
    outLo = lo - m;
    outHi = hi + m;
    if (!(outHi > outLo)) {
      outLo = lo - 1;
      outHi = hi + 1;
    }
  };
  double lowL = 0, highL = 0, lowR = 0, highR = 0;
  if (foundL) {
    fit(minL, maxL, lowL, highL);
    scMinY = lowL;
    scMaxY = highL;
  }
  if (foundR) {
    fit(minR, maxR, lowR, highR);
    scMinYr = lowR;
    scMaxYr = highR;
  }
  // Natural zoom factor of each axis; an empty or inverted full range gives none.
  auto usable = [](double z) { return std::isfinite(z) && z > 0; };
  // The zoom is the full range over the fitted span. Example: left 0..100 fitted to 40..60 gives
  // 5, and right 0..10 fitted to 2..6 gives 2.5. Then k is 2.5, the left window becomes 40..80,
  // and FScaleY becomes 250.
  const double zl = foundL ? (FMaxYValue - FMinYValue) / (highL - lowL) : 0;
  const double zr = foundR ? (FMaxYRValue - FMinYRValue) / (highR - lowR) : 0;
  double k = 0;
  if (usable(zl) && usable(zr)) {
    // Both axes share the smaller factor; the other axis gets the taller window that factor
    // implies, starting at its fitted low end so that its values stay in view.
    if (zr < zl) {
      k = zr;
      scMaxY = lowL + (FMaxYValue - FMinYValue) / zr;
    } else {
      k = zl;
      scMaxYr = lowR + (FMaxYRValue - FMinYRValue) / zl;
    }
  } else {
    k = usable(zl) ? zl : zr;
  }
  if (usable(k)) {
    SclKY = k;
    // The clamp keeps the percentage within int range. A fitted span wider than the full range
    // gives a scale below 100.
    FScaleY = static_cast<int>(NearestPx(std::clamp(SclKY * 100, 1.0, 2e9)));
  }
  Invalidate();
}

// ---- Panning --------------------------------------------------------------------------------

void TGraphM::ShiftToPoint(QPoint P) {
  const TGraphPoint a = PointToGraphPoint(PHit);
  const TGraphPoint b = PointToGraphPoint(P);
  // Dragging right makes b.X greater than a.X, so the window moves to lower X and the content
  // follows the pointer.
  const double d = a.X - b.X;
  scMinX += d;
  scMaxX += d;
  KeepWindowInRange(scMinX, scMaxX, FMinXValue, FMaxXValue);
  // Each Y window moves only when a visible track uses that axis.
  if (AnyVisibleOn(false)) {
    scMinY += a.Y - b.Y;
    scMaxY += a.Y - b.Y;
  }
  if (AnyVisibleOn(true)) {
    const TGraphPoint ar = PointToGraphPointR(PHit);
    const TGraphPoint br = PointToGraphPointR(P);
    scMinYr += ar.Y - br.Y;
    scMaxYr += ar.Y - br.Y;
  }
  PHit = P;
  Invalidate();
}

void TGraphM::ShiftFromNavigator(double scX, double scY) {
  // No range check is made; the spans are kept, scX becomes the left edge and scY the top of the
  // left window.
  const double spanX = scMaxX - scMinX;
  const double spanY = scMaxY - scMinY;
  scMinX = scX;
  scMaxX = scX + spanX;
  scMaxY = scY;
  scMinY = scY - spanY;
  Invalidate();
}

} // namespace rf
