/*
 * Draws a small overview of a graph and lets a left click move the graph's zoomed window.
 * UpdateWin stores the full ranges and the zoomed window and asks for a repaint. DrawPicture
 * derives the scales KX and KY from the full ranges, draws each visible curve and records the red
 * view frame in RN. mousePressEvent depends on the KX, KY and RN left by an earlier paint: it
 * moves the frame, converts it back to data values, writes them into the graph's window and
 * invalidates the graph.
 */
#include "navigator.h"

#include "graph/graphscale.h"
#include "graphm.h"
#include "graphstyle.h"
#include "trackdraw.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace rf {

namespace {

const QColor kFrameGray(128, 128, 128);

// Checks a scale before it is used to place or invert pixels. An empty range (MaxX == MinX) makes
// DrawPicture's scale infinite or NaN, and the initial 0 before any paint is also refused here.
bool Usable(double k) {
  return std::isfinite(k) && k > 0;
}

} // namespace

TNavigator::TNavigator(TGraphM* AOwner)
    : QWidget(AOwner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      Graph(AOwner) {
  setObjectName("SmPan");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // 150 of 255, so the graph stays partly visible through the navigator.
  setWindowOpacity(150.0 / 255.0);
  setWindowTitle(QString());
}

void TNavigator::UpdateWin(double aMaxX, double aMinX, double aMaxY, double aMinY, double aScMaxX,
                           double aScMinX, double aScMaxY, double aScMinY, bool aSh) {
  MaxX = aMaxX;
  MinX = aMinX;
  MaxY = aMaxY;
  MinY = aMinY;
  scMaxX = aScMaxX;
  scMinX = aScMinX;
  scMaxY = aScMaxY;
  scMinY = aScMinY;
  Sh = aSh;
  update();
}

void TNavigator::SetText(const QString& text) {
  text_ = text;
  update();
}

QImage TNavigator::DrawPicture() {
  // At least one pixel each way keeps the QImage size valid before the widget has been laid out.
  const int w = std::max(1, width()), h = std::max(1, height());
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setPen(QPen(kFrameGray, 0));
  p.drawRect(0, 0, w - 1, h - 1);
  if (Graph && Graph->Curves().Count() > 0) {
    const QRect clip(1, 1, w - 2, h - 2);
    p.setClipRect(clip);
    // The scales are in pixels per data unit over the area inside the 1-pixel border. For example,
    // h = 102 and a Y range of 0..50 give KY = 100 / 50 = 2. They are kept in members because
    // mousePressEvent converts pixels back with them.
    KY = (h - 2) / (MaxY - MinY);
    KX = (w - 2) / (MaxX - MinX);
    const TPixelMap map{MinX, KX, 0, MinY, KY, h};
    const TCurves& curves = Graph->Curves();
    for (int i = 0; i < curves.Count(); ++i) {
      const TCurve* c = curves.GetItem(i);
      // A curve needs at least two points to form a line, and hidden curves are skipped.
      if (!c->Visible() || c->Count() <= 1)
        continue;
      // All tracks against the left range, also those of the right axis.
      TTrackStyle style;
      style.color = ToQColor(c->Color());
      DrawTrack(p, c->Points(), map, clip, style);
    }
    p.setClipping(false);
  }
  // The frame uses the scales last stored, so with no curves it relies on KX and KY from an
  // earlier paint. It stays hidden while they are still 0.
  if (Sh && Usable(KX) && Usable(KY)) {
    int left = ClampPx(NearestPx((scMinX - MinX) * KX));
    // Screen Y grows downward, so the top edge comes from the window's highest value, scMaxY,
    // subtracted from h.
    int top = ClampPx(h - NearestPx((scMaxY - MinY) * KY));
    int right = ClampPx(NearestPx((scMaxX - MinX) * KX));
    int bottom = ClampPx(h - NearestPx((scMinY - MinY) * KY));
    // The frame is at least 8 pixels each way, so it stays visible and clickable when deeply
    // zoomed. For example, left 40 and right 43 become 40 and 48.
    if (right - left < 8)
      right = left + 8;
    if (bottom - top < 8)
      bottom = top + 8;
    // RN keeps the frame as drawn, so a click can move it without recomputing it from the graph's
    // window.
    RN.setCoords(left, top, right, bottom);
    p.setPen(QPen(QColor(255, 0, 0), 0));
    p.setBrush(Qt::NoBrush);
    // With a zero-width pen, a width of right - left - 1 outlines pixels left through right - 1.
    p.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
  }
  if (!text_.isEmpty()) {
    p.setFont(TahomaFont(11));
    p.setPen(Qt::black);
    p.drawText(QRect(4, 2, w, h), Qt::AlignLeft | Qt::AlignTop, text_);
  }
  return img;
}

void TNavigator::paintEvent(QPaintEvent* /*e*/) {
  const QImage img = DrawPicture();
  QPainter p(this);
  p.drawImage(0, 0, img);
}

void TNavigator::mousePressEvent(QMouseEvent* e) {
  // A click before a paint has produced usable scales does nothing, because RN and the scales
  // would not describe a drawn frame.
  if (e->button() != Qt::LeftButton || !Graph || !Usable(KX) || !Usable(KY))
    return;
  const int w = width(), h = height();
  const QPoint pos = e->position().toPoint();
  int left = RN.left(), top = RN.top(), right = RN.right(), bottom = RN.bottom();
  // This offset puts the frame's centre on the click while the frame keeps its size.
  const int dx = pos.x() - (left + right) / 2;
  const int dy = pos.y() - (top + bottom) / 2;
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
  // Back inside the client area: left edge first, then top, right and bottom.
  if (left < 0) {
    right -= left;
    left = 0;
  }
  if (top < 0) {
    bottom -= top;
    top = 0;
  }
  // These checks run after the left and top shifts. A frame wider than the area therefore ends
  // flush right, with left below 0.
  if (right > w) {
    left -= right - w;
    right = w;
  }
  if (bottom > h) {
    top -= bottom - h;
    bottom = h;
  }
  RN.setCoords(left, top, right, bottom);
  // This inverts DrawPicture's mapping, pixel / K + Min. For example, KX = 2, MinX = 100 and left
  // = 30 give scMinX = 115. The vertical flip is undone with h - top.
  Graph->scMinX = left / KX + MinX;
  Graph->scMaxX = right / KX + MinX;
  Graph->scMaxY = (h - top) / KY + MinY;
  Graph->scMinY = (h - bottom) / KY + MinY;
  Graph->Invalidate();
}

} // namespace rf
