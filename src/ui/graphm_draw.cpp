// TGraphM: the picture. Everything is drawn into a fresh image in one pass: background, zoom
// text, bands, axes with grid and labels, tracks, markers.
#include "graphm.h"

#include "graph/graphscale.h"
#include "graphstyle.h"
#include "text/numtext.h"
#include "trackdraw.h"

#include <QDate>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>
#include <stdexcept>

namespace rf {

namespace {

constexpr int kLabelFontPx = 11; // Tahoma 8 pt
constexpr int kNoteFontPx = 13;  // Tahoma 10 pt
constexpr int kScaleFontPx = 27; // Arial 20 pt
// Upper bound on tick iterations per axis, so a step that never leaves the window cannot loop
// without end.
constexpr int kMaxGridLines = 10000;

// Builds a mask of a leading 0 plus `decimals` zeros after a point: decimals 2 gives "0.00", and 0
// or a negative count gives "0" with no decimal part.
QString Fixed(double v, int decimals) {
  std::string mask = "0";
  if (decimals > 0)
    mask += "." + std::string(static_cast<size_t>(decimals), '0');
  return QString::fromStdString(text::FormatFloat(mask, v));
}

// A Delphi-style rectangle (right and bottom exclusive) as a QRect.
QRect Rect(int left, int top, int right, int bottom) {
  // Width and height are the plain differences, so Rect(10, 20, 30, 25) covers x 10..29 and y
  // 20..24.
  return QRect(left, top, right - left, bottom - top);
}

// Pen for axes, ticks and borders: one pixel, the end point itself left out.
QPen ThinPen(const QColor& c, Qt::PenStyle style = Qt::SolidLine) {
  // Width 0 makes a cosmetic pen, one device pixel wide whatever the transform or device pixel
  // ratio.
  QPen pen(c, 0, style, Qt::FlatCap);
  return pen;
}

// Label extent of a window: the wider of its two ends written with `precision` decimals,
// plus 10, by the height of the text.
QRect LabelExtent(const QFontMetrics& fm, double lo, double hi, int precision) {
  // Both ends are measured because either can be the wider: for lo -1234 and hi 5, the minus sign
  // and digits of lo set the width.
  const int w = std::max(fm.horizontalAdvance(Fixed(hi, precision)),
                         fm.horizontalAdvance(Fixed(lo, precision)));
  // A QRect built from two points is inclusive, so right() is w + 10 and bottom() is the text
  // height; callers read right() and bottom() as width and height.
  return QRect(QPoint(0, 0), QPoint(w + 10, fm.height()));
}

} // namespace

// Per-render scratch handed from Render to the draw steps: widget size, pixels per data unit on X,
// on the left Y axis and on the right Y axis, and whether any track is visible.
struct TGraphM::Drawing {
  int W = 0, H = 0;
  // Pixels per data unit, set in Render from the full ranges rather than the view windows; a full
  // range of zero width makes them infinite or NaN.
  double kX = 0, kY = 0, kYr = 0;
  bool anyVisible = false;
  QRect plot; // clip of bands, tracks and markers
};

// With AYear not positive the value prints as a plain number; otherwise it is read as a day number
// of that year, rounded to the nearest whole day.
QString TGraphM::XLabel(double v, int decimals) const {
  if (AYear <= 0)
    return Fixed(v, decimals);
  // Day 1 is 1 January; days outside the year continue into the neighbouring years.
  const int64_t day = NearestPx(v);
  // Example: v 32.4 rounds to day 32, which is the first day of the second month and prints as
  // "01.02".
  const QDate date = QDate(AYear, 1, 1).addDays(day - 1);
  // The exception leaves Render with the picture half drawn; paintEvent catches it and keeps the
  // previous frame.
  if (!date.isValid())
    throw std::runtime_error("Invalid date");
  return date.toString("dd.MM");
}

// Leaves the view windows alone while zoomed with a visible track. Otherwise it widens the full
// ranges to the finite bounds of every track and resets the windows to them. The ranges only grow
// here and never shrink.
void TGraphM::ResetWindows() {
  const bool vis = AnyVisible();
  if (vis && (FScaleX != 100 || FScaleY != 100))
    return;
  if (vis && AnyTrackWithPoints()) {
    // Grow the full ranges to take in every track with points, visible or not. Values that
    // are not finite numbers are left out: they cannot be placed anyway.
    for (int i = 0; i < FCurves->Count(); ++i) {
      const TCurve* c = FCurves->GetItem(i);
      const TBounds& b = c->FiniteBounds();
      if (b.hasX) {
        FMinXValue = std::min(FMinXValue, b.minX);
        FMaxXValue = std::max(FMaxXValue, b.maxX);
      }
      if (b.hasY) {
        // A track on axLeft widens the left range; a track on any other axis widens the right
        // range.
        double& lo = c->Axis() == axLeft ? FMinYValue : FMinYRValue;
        double& hi = c->Axis() == axLeft ? FMaxYValue : FMaxYRValue;
        lo = std::min(lo, b.minY);
        hi = std::max(hi, b.maxY);
      }
    }
  }
  // Copies the full ranges into the view windows, so an unzoomed graph shows the whole of every
  // range.
  scMinY = FMinYValue;
  scMaxY = FMaxYValue;
  scMinYr = FMinYRValue;
  scMaxYr = FMaxYRValue;
  scMinX = FMinXValue;
  scMaxX = FMaxXValue;
}

// The image is sized in device pixels and is at least 1x1, so a zero-size widget still gets a
// valid image; the pixel ratio lets Render work in widget coordinates.
QImage TGraphM::DrawToBitmap(qreal dpr) {
  const int W = width(), H = height();
  QImage img(QSize(std::max(1, qRound(W * dpr)), std::max(1, qRound(H * dpr))),
             QImage::Format_RGB32);
  img.setDevicePixelRatio(dpr);
  QPainter p(&img);
  Render(p);
  p.end();
  return img;
}

void TGraphM::Render(QPainter& p) {
  Drawing d;
  d.W = width();
  d.H = height();
  const int W = d.W, H = d.H;
  const QColor back = ToQColor(FColor);

  // 1. Background; 2. focus rectangle.
  p.fillRect(QRect(0, 0, W, H), back);
  // Opaque mode makes dotted pens and text fill their gaps with the graph colour; lines that must
  // show what lies beneath switch to transparent around the draw.
  p.setBackground(back);
  p.setBackgroundMode(Qt::OpaqueMode);
  if (hasFocus()) {
    p.setPen(ThinPen(Qt::black, Qt::DotLine));
    p.setBackgroundMode(Qt::TransparentMode);
    // The rectangle is W-1 by H-1 because drawRect with a one-pixel pen covers one pixel beyond
    // the given width and height.
    p.drawRect(QRect(0, 0, W - 1, H - 1));
    p.setBackgroundMode(Qt::OpaqueMode);
  }

  // 3. Zoom indicator.
  if (FShowTextScale) {
    p.setFont(ArialFont(kScaleFontPx, true));
    // On a white background the text uses clTxtScale; on any other background it is white.
    p.setPen(FColor == 0xFFFFFF ? ToQColor(clTxtScale) : QColor(Qt::white));
    // Only the X zoom is printed, whatever FScaleMode is.
    const QString s = QString::fromUtf8("М: ") + QString::number(FScaleX) + "%";
    const QFontMetrics fm(p.font());
    // The text is right-aligned by hand: its box ends 30 pixels left of the right edge and starts
    // 10 pixels down.
    p.drawText(QRect(W - fm.horizontalAdvance(s) - 30, 10, fm.horizontalAdvance(s), fm.height()),
               Qt::AlignLeft | Qt::AlignTop, s);
  }

  // 4. Label font and pen.
  p.setFont(TahomaFont(kLabelFontPx));
  p.setPen(ThinPen(Qt::black));
  const QFontMetrics fm(p.font());

  // 5. View windows; 6. label extents; 7. layout.
  ResetWindows();
  d.anyVisible = AnyVisible();
  RTextY = LabelExtent(fm, scMinY, scMaxY, FPrecision);
  RTextYr = LabelExtent(fm, scMinYr, scMaxYr, FPrecision);
  RTextX = LabelExtent(fm, scMinX, scMaxX, FPrecision);
  // The left margin is the widest left-axis label plus 20, plus 12 for the rotated note. Example:
  // labels 40 pixels wide give RTextY.right() 50 and MargX 70, or 82 with a note.
  MargX = RTextY.right() + 20 + (NoteY.isEmpty() ? 0 : 12);
  // Room is left on the right for half an X label, since a label can be centred on the right edge.
  LenX = W - MargX - RTextX.right() / 2 - 3;
  LenY = H - MargY - 8;
  // These factors use the full ranges times SclKY and SclKX, not the windows sc*. The draw steps
  // subtract the window start.
  d.kY = LenY * SclKY / (FMaxYValue - FMinYValue);
  d.kYr = LenY * SclKY / (FMaxYRValue - FMinYRValue);
  d.kX = LenX * SclKX / (FMaxXValue - FMinXValue);
  // The clip runs from 8 pixels below the top to two rows below the X axis, so lines lying on the
  // axis are not cut.
  d.plot = Rect(MargX, 8, MargX + LenX, H - MargY + 2);

  // 8. Bands; 9 - 11. axes.
  DrawBands(p, d);
  DrawLeftAxis(p, d);
  DrawRightAxis(p, d);
  DrawXAxis(p, d);

  // 12 - 14. Tracks and markers inside the plot area.
  p.setClipRect(d.plot);
  DrawTracks(p, d);
  DrawMarkers(p, d);
  p.setClipping(false);
}

// Each band is an X interval kept in a TGraphPoint, with X as one end and Y as the other. Each
// band is filled over the full plot height, first the Hilite1 set and then the Hilite2 set.
void TGraphM::DrawBands(QPainter& p, const Drawing& d) {
  if (!d.anyVisible || (Hilite1.empty() && Hilite2.empty()))
    return;
  // !(kX > 0) also rejects NaN, which fails every comparison.
  if (!std::isfinite(d.kX) || !(d.kX > 0))
    return;
  p.save();
  p.setClipRect(d.plot);
  const int top = d.H - MargY - LenY, bottom = d.H - MargY;
  auto x = [&](double v) { return ClampPx(MargX + NearestPx((v - scMinX) * d.kX)); };
  auto fill = [&](const std::vector<TGraphPoint>& bands, TColor color) {
    const QColor c = ToQColor(color);
    for (const TGraphPoint& b : bands) {
      // Ends are pinned to two pixels beyond the plot, so a band reaching far outside stays a
      // small rectangle; the clip then trims it.
      const int x1 = std::clamp(x(b.X), MargX - 2, MargX + LenX + 2);
      const int x2 = std::clamp(x(b.Y), MargX - 2, MargX + LenX + 2);
      // Taking min and max lets a band be stored with its ends in either order.
      p.fillRect(Rect(std::min(x1, x2), top, std::max(x1, x2), bottom), c);
    }
  };
  fill(Hilite1, Hilite1Color);
  fill(Hilite2, Hilite2Color);
  p.restore();
}

void TGraphM::DrawLeftAxis(QPainter& p, Drawing& d) {
  const int H = d.H;
  const TGridStep g = GridStep(scMinY, scMaxY, LenY, 14);
  if (!g.ok) {
    p.setPen(ThinPen(Qt::black));
    p.drawLine(20, H - 20, 20, 2);
    return;
  }
  VpDY = g.vpd;
  const int decimals = LabelDecimals(g.step);
  // Tick k lies k*step/VpDY pixels above the first tick, and o is the pixel offset of the first
  // tick above the window bottom.
  const int64_t o = NearestPx((g.start - scMinY) / VpDY);
  for (int k = 0; k < kMaxGridLines; ++k) {
    const double v = GridValue(g, k);
    if (!GridValueInWindow(g, v, scMaxY))
      break;
    // Example: H 300, MargY 30, o 5 and step/VpDY 25 put ticks at y 265, 240, 215 and so on.
    const int y = ClampPx(H - MargY - NearestPx(k * g.step / VpDY) - o);
    if (FGridY) {
      p.setPen(ThinPen(ToQColor(FColorGrid), Qt::DotLine));
      // Transparent mode keeps the gaps of the dotted grid line from painting over the bands.
      p.setBackgroundMode(Qt::TransparentMode);
      p.drawLine(MargX + LenX, y, MargX, y);
      p.setBackgroundMode(Qt::OpaqueMode);
      p.setPen(ThinPen(Qt::black));
    }
    p.drawLine(MargX, y, MargX - 4, y);
    // The label box ends 6 pixels left of the axis, is as wide as the measured extent, and is
    // centred on the tick.
    p.drawText(Rect(MargX - 6 - RTextY.right(), y - RTextY.bottom() / 2, MargX - 6,
                    y + RTextY.bottom() / 2),
               Qt::AlignRight | Qt::AlignVCenter, Fixed(v, decimals));
  }
  p.setPen(ThinPen(ToQColor(FColorAxis)));
  // These are the horizontal borders of the plot: the X axis line and the top edge.
  p.drawLine(MargX, H - MargY, MargX + LenX, H - MargY);
  p.drawLine(MargX, H - MargY - LenY, MargX + LenX, H - MargY - LenY);
  p.setPen(ThinPen(Qt::black));
  if (!NoteY.isEmpty()) {
    p.save();
    p.setFont(TahomaFont(kNoteFontPx));
    const QFontMetrics nfm(p.font());
    const int w = nfm.horizontalAdvance(NoteY);
    // After the translation and a -90 degree turn the text runs bottom to top; starting w/2 +
    // LenY/2 down puts the middle of a note w pixels long about LenY/2 down.
    p.translate(1, w / 2 + LenY / 2);
    p.rotate(-90);
    p.drawText(QRect(0, 0, w, nfm.height()), Qt::AlignLeft | Qt::AlignTop, NoteY);
    p.restore();
  }
}

// Runs only when a visible track uses the right axis. Its ticks and labels sit inside the plot,
// left of its right edge, and it draws no grid.
void TGraphM::DrawRightAxis(QPainter& p, Drawing& d) {
  if (!AnyVisibleOn(true))
    return;
  const int H = d.H;
  const TGridStep g = GridStep(scMinYr, scMaxYr, LenY, 14);
  if (!g.ok)
    return;
  VpDYr = g.vpd;
  const int decimals = LabelDecimals(g.step);
  // Same tick layout as the left axis, but it uses the right window and its own value per pixel.
  const int64_t o = NearestPx((g.start - scMinYr) / VpDYr);
  const int right = MargX + LenX;
  p.setPen(ThinPen(Qt::black));
  for (int k = 0; k < kMaxGridLines; ++k) {
    const double v = GridValue(g, k);
    if (!GridValueInWindow(g, v, scMaxYr))
      break;
    const int y = ClampPx(H - MargY - NearestPx(k * g.step / VpDYr) - o);
    p.drawLine(right, y, right - 4, y);
    p.drawText(Rect(right - 6 - RTextYr.right(), y - RTextYr.bottom() / 2, right - 6,
                    y + RTextYr.bottom() / 2),
               Qt::AlignRight | Qt::AlignVCenter, Fixed(v, decimals));
  }
  p.setPen(ThinPen(ToQColor(FColorAxis)));
  p.drawLine(MargX, H - MargY, MargX + LenX, H - MargY);
  p.drawLine(MargX, H - MargY - LenY, MargX + LenX, H - MargY - LenY);
  p.setPen(ThinPen(Qt::black));
}

void TGraphM::DrawXAxis(QPainter& p, Drawing& d) {
  const int H = d.H;
  const TGridStep g = GridStep(scMinX, scMaxX, LenX, RTextX.right() + 2);
  if (!g.ok) {
    p.setPen(ThinPen(Qt::black));
    p.drawLine(20, H - 20, d.W - 2, H - 20);
    return;
  }
  VpDX = g.vpd;
  const int decimals = LabelDecimals(g.step);
  const int64_t o = NearestPx((g.start - scMinX) / VpDX);
  const int half = RTextX.right() / 2;
  // Same tick walk as the Y axes, with x counted rightwards from MargX.
  for (int k = 0; k < kMaxGridLines; ++k) {
    const double v = GridValue(g, k);
    if (!GridValueInWindow(g, v, scMaxX))
      break;
    const int x = ClampPx(MargX + NearestPx(k * g.step / VpDX) + o);
    if (FGridX) {
      p.setPen(ThinPen(ToQColor(FColorGrid), Qt::DotLine));
      p.setBackgroundMode(Qt::TransparentMode);
      p.drawLine(x, H - MargY - LenY, x, H - MargY);
      p.setBackgroundMode(Qt::OpaqueMode);
      p.setPen(ThinPen(Qt::black));
    }
    p.drawLine(x, H - MargY, x, H - MargY + 4);
    // TextDontClip lets a date label, which is not what RTextX measured, print in full even when
    // it is wider than the box.
    p.drawText(Rect(x - half, H - MargY + 8, x + half, H - MargY + 8 + RTextX.bottom()),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, XLabel(v, decimals));
  }
  p.setPen(ThinPen(ToQColor(FColorAxis)));
  // These are the vertical borders of the plot: the left edge and the right edge.
  p.drawLine(MargX, H - MargY, MargX, H - MargY - LenY);
  p.drawLine(MargX + LenX, H - MargY, MargX + LenX, H - MargY - LenY);
  p.setPen(ThinPen(Qt::black));
}

// The two pixel maps share the X scale and the base line and differ only in Y origin and factor.
// Each track picks one by its axis.
void TGraphM::DrawTracks(QPainter& p, const Drawing& d) {
  if (!d.anyVisible)
    return;
  const int base = d.H - MargY;
  const TPixelMap left{scMinX, d.kX, MargX, scMinY, d.kY, base};
  const TPixelMap right{scMinX, d.kX, MargX, scMinYr, d.kYr, base};
  for (int i = 0; i < FCurves->Count(); ++i) {
    const TCurve* c = FCurves->GetItem(i);
    // Hidden tracks and tracks with fewer than two points are skipped.
    if (!c->Visible() || c->Count() <= 1)
      continue;
    TTrackStyle style;
    style.color = ToQColor(c->Color());
    style.thickLine = c->ThickLine();
    // Square point marks are drawn when either the graph-wide FDetails or the track's own Details
    // flag is set.
    style.squares = FDetails || c->Details();
    DrawTrack(p, c->Points(), c->Axis() == axLeft ? left : right, d.plot, style);
  }
}

void TGraphM::DrawMarkers(QPainter& p, const Drawing& d) {
  if (Markers.empty())
    return;
  // Markers always use the left-axis mapping.
  const TPixelMap map{scMinX, d.kX, MargX, scMinY, d.kY, d.H - MargY};
  if (!map.Valid())
    return;
  p.setFont(TahomaFont(kLabelFontPx));
  // Labels get a white backing in opaque mode; the graph colour is put back after the loop.
  p.setBackground(Qt::white);
  const QFontMetrics fm(p.font());
  for (size_t i = 0; i < Markers.size(); ++i) {
    const QPoint q = map.Map(Markers[i]);
    const int x = q.x(), y = q.y();
    // The green fill covers x-3..x+2, and the outline runs from x-4 to x+3, so the frame surrounds
    // the fill with no gap.
    p.fillRect(Rect(x - 3, y - 3, x + 3, y + 3), QColor(0, 255, 0));
    p.setPen(ThinPen(Qt::black));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(x - 4, y - 4, 7, 7));
    if (OnMarkerGetText) {
      QString label;
      // The callback fills the label for marker index i; an empty label draws no text.
      OnMarkerGetText(this, static_cast<int>(i), label);
      if (!label.isEmpty())
        p.drawText(QRect(x + 5, y - 5, fm.horizontalAdvance(label), fm.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, label);
    }
  }
  p.setBackground(ToQColor(FColor));
}

// Draws with a NOT-XOR raster op, so the line and box stay visible on any background. paintEvent
// applies it to its local image, so the stored frame is left unchanged.
void TGraphM::DrawRuler(QImage& img) {
  QPainter p(&img);
  p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  QPen pen(QColor(0, 128, 0), 0, Qt::DashLine, Qt::FlatCap);
  p.setPen(pen);
  p.drawLine(MeasureFrom, MeasureTo);
  p.setBrush(ToQColor(FColor));
  // The rectangle between the two corners, right and bottom edge left out.
  const int l = std::min(MeasureFrom.x(), MeasureTo.x()),
            r = std::max(MeasureFrom.x(), MeasureTo.x());
  const int t = std::min(MeasureFrom.y(), MeasureTo.y()),
            b = std::max(MeasureFrom.y(), MeasureTo.y());
  p.drawRect(QRect(l, t, r - l - 1, b - t - 1));
}

} // namespace rf
