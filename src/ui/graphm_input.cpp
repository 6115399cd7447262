// TGraphM: painting on screen, mouse, keys, wheel, hints and the navigator window.
#include "graphm.h"

#include "graph/graphscale.h"
#include "navigator.h"
#include "text/numtext.h"

#include <QDate>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

namespace rf {

// ---- Painting -------------------------------------------------------------------------------

void TGraphM::paintEvent(QPaintEvent* /*e*/) {
  lastPaint_.restart();
  // Two frames are kept and drawn alternately: a fresh picture per paint would cost a large
  // allocation and its page faults on every frame of a sweep.
  const qreal dpr = devicePixelRatioF();
  const QSize px(std::max(1, qRound(width() * dpr)), std::max(1, qRound(height() * dpr)));
  try {
    // The spare buffer is reallocated only when the device-pixel size or ratio changes; otherwise
    // the old spare is painted over.
    if (spareFrame_.size() != px || spareFrame_.devicePixelRatio() != dpr) {
      spareFrame_ = QImage(px, QImage::Format_RGB32);
      spareFrame_.setDevicePixelRatio(dpr);
    }
    QPainter fp(&spareFrame_);
    Render(fp);
    fp.end();
    // After the swap, the new frame becomes lastPicture_ and the previous picture becomes the
    // spare for the next paint.
    std::swap(spareFrame_, lastPicture_);
  } catch (...) {
    // Keep what the screen showed before; the next successful paint replaces it.
  }
  // The local image shares data with lastPicture_; painting the ruler on it detaches it, so the
  // ruler never enters the stored frame.
  QImage img = lastPicture_;
  QPainter p(this);
  if (img.isNull()) {
    p.fillRect(rect(), Qt::white);
    return;
  }
  // The ruler is drawn only while a left-button drag has moved off its start point.
  if (IsMeasureDown && IsMeasureMove)
    DrawRuler(img);
  p.drawImage(0, 0, img);
  p.end();
  try {
    // The navigator is refreshed after each screen paint, and its errors are swallowed so that
    // painting goes on.
    UpdateNavigator();
  } catch (...) {
  }
}

void TGraphM::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (SmPan)
    PlaceNavigator();
}

void TGraphM::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  // Repaints so that Render's dotted focus frame appears or disappears.
  update();
}

void TGraphM::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  update();
}

// ---- Mouse ----------------------------------------------------------------------------------

void TGraphM::mousePressEvent(QMouseEvent* e) {
  HandleMouseDown(e, false);
}

void TGraphM::mouseDoubleClickEvent(QMouseEvent* e) {
  if (OnDblClick)
    OnDblClick(this, e->position().toPoint());
  // A double click arrives after its press event, and is handled here with isDouble set.
  HandleMouseDown(e, true);
}

// Clears the press state first. Then a left press starts a measurement, a left double click
// toggles a marker when markers are enabled, and a right press arms panning.
void TGraphM::HandleMouseDown(QMouseEvent* e, bool isDouble) {
  if (OnMouseDown)
    OnMouseDown(this, e);
  const QPoint pos = e->position().toPoint();
  IsShiftDown = false;
  IsMeasureDown = false;
  PHit = pos;
  if (e->button() == Qt::LeftButton && !isDouble) {
    IsMeasureDown = true;
    IsMeasureMove = false;
    MeasureFrom = pos;
  } else if (e->button() == Qt::LeftButton && isDouble && FMarkersEnable) {
    for (size_t i = 0; i < Markers.size(); ++i) {
      const QPoint m = GraphPointToPoint(Markers[i]);
      // A marker within 4 pixels of the click in both directions is removed. Only the first such
      // marker goes, and no new one is added.
      if (std::abs(m.x() - pos.x()) < 5 && std::abs(m.y() - pos.y()) < 5) {
        Markers.erase(Markers.begin() + static_cast<ptrdiff_t>(i));
        Invalidate();
        return;
      }
    }
    // With no marker near, a new marker is added at the click, stored in graph units.
    Markers.push_back(PointToGraphPoint(PHit));
    Invalidate();
  } else if (e->button() == Qt::RightButton) {
    IsShiftDown = true;
  }
}

void TGraphM::mouseMoveEvent(QMouseEvent* e) {
  if (OnMouseMove)
    OnMouseMove(this, e);
  // After the callback, moves with no button and no modifier do nothing more.
  if (e->buttons() == Qt::NoButton && e->modifiers() == Qt::NoModifier)
    return;
  const QPoint pos = e->position().toPoint();
  // Panning works only while zoomed; PHit holds the press point and ShiftToPoint gets the current
  // pointer position.
  if (IsShiftDown && Zoomed() && pos != PHit) {
    IsShiftMove = true;
    ShiftToPoint(pos);
  }
  if (IsMeasureDown && pos != MeasureFrom) {
    MeasureTo = pos;
    IsMeasureMove = true;
    // The repaint draws the ruler from MeasureFrom to MeasureTo on a copy of the frame.
    update();
  }
}

void TGraphM::mouseReleaseEvent(QMouseEvent* e) {
  if (OnMouseUp)
    OnMouseUp(this, e);
  // The first click into an unfocused graph only focuses it.
  if (!hasFocus() && isEnabled() && isVisible()) {
    setFocus(Qt::MouseFocusReason);
    return;
  }
  // The end of a pan clears the pan state and skips the middle-button reset below.
  if (IsShiftMove) {
    IsShiftMove = false;
    IsShiftDown = false;
    return;
  }
  // The end of a measurement; the repaint without IsMeasureDown removes the ruler.
  if (IsMeasureMove) {
    IsMeasureDown = false;
    IsMeasureMove = false;
    update();
    return;
  }
  IsMeasureDown = false;
  IsShiftDown = false;
  PHit = e->position().toPoint();
  // A middle-button release resets both zooms to 100%.
  if (e->button() == Qt::MiddleButton)
    SetScaleXY(100);
}

// ---- Keys and wheel -------------------------------------------------------------------------

void TGraphM::ZoomBy(int s, bool shift) {
  switch (FScaleMode) {
  case smX:
    if (shift)
      SetScaleY(FScaleY + s);
    else
      SetScaleX(FScaleX + s);
    break;
  case smY:
    if (shift)
      SetScaleX(FScaleX + s);
    else
      SetScaleY(FScaleY + s);
    break;
  case smXY:
    SetScaleXY(FScaleX + s);
    break;
  }
}

void TGraphM::keyPressEvent(QKeyEvent* e) {
  int key = e->key();
  const Qt::KeyboardModifiers mods = e->modifiers();
  if (OnKeyDown)
    OnKeyDown(this, key, mods);
  if (key == 0)
    return;
  const int W = width(), H = height();
  // This is the centre of the area right of the left margin and above the bottom margin; arrow
  // keys pan as if dragged from there.
  const QPoint c((W - MargX) / 2 + MargX, (H - MargY) / 2);
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const bool keypad = mods & Qt::KeypadModifier;
  switch (key) {
  case Qt::Key_Left:
  case Qt::Key_Right:
  case Qt::Key_Up:
  case Qt::Key_Down: {
    if (!Zoomed())
      return;
    PHit = c;
    // Ctrl pans by nearly a whole plot width or height; a plain arrow pans by 10 pixels.
    const int dx = ctrl ? W - MargX - 10 : 10;
    const int dy = ctrl ? H - MargY - 8 : 10;
    if (key == Qt::Key_Left)
      ShiftToPoint(QPoint(c.x() - dx, c.y()));
    else if (key == Qt::Key_Right)
      ShiftToPoint(QPoint(c.x() + dx, c.y()));
    else if (key == Qt::Key_Up)
      ShiftToPoint(QPoint(c.x(), c.y() - dy));
    else
      ShiftToPoint(QPoint(c.x(), c.y() + dy));
    return;
  }
  case Qt::Key_Asterisk:
    if (keypad)
      SetScaleXY(100);
    return;
  case Qt::Key_Plus:
    if (keypad) {
      PHit = QPoint(-1, 0);
      ZoomBy(FStepScale / 2, shift);
    }
    return;
  case Qt::Key_Minus:
    // Zooming out by key is possible only while zoomed.
    if (keypad && Zoomed()) {
      PHit = QPoint(-1, 0);
      ZoomBy(-(FStepScale / 2), shift);
    }
    return;
  default:
    QWidget::keyPressEvent(e);
  }
}

void TGraphM::wheelEvent(QWheelEvent* e) {
  e->accept();
  const int delta = e->angleDelta().y();
  if (delta == 0 || !AnyTrackWithPoints())
    return;
  PHit = e->position().toPoint();
  IsShiftDown = false;
  // Wheel down raises the scale by half a step and wheel up lowers it: FStepScale 20 gives s +10
  // or -10.
  const int s = delta < 0 ? FStepScale / 2 : -(FStepScale / 2);
  ZoomBy(s, e->modifiers() & Qt::ShiftModifier);
}

// ---- Hints ----------------------------------------------------------------------------------

bool TGraphM::FindPointOnCurve(QPoint P, int& Ind, TGraphPoint& GP) {
  // Tolerance in data units is the X window over half the widget width and the left Y window over
  // a sixth of its height. Example: an X window of 100 on a 400-pixel widget gives tx 0.5. Hidden
  // tracks are searched too.
  Ind = 0;
  const TGraphPoint v = PointToGraphPoint(P);
  const int W = width(), H = height();
  const double tx = (scMaxX - scMinX) / std::max(1, W / 2);
  const double ty = (scMaxY - scMinY) / std::max(1, H / 6);
  bool found = false;
  for (int i = 0; i < FCurves->Count(); ++i) {
    const TCurve* c = FCurves->GetItem(i);
    if (c->Count() <= 1)
      continue;
    const std::vector<TGraphPoint>& pts = c->Points();
    for (size_t k = 0; k < pts.size(); ++k) {
      if (std::fabs(pts[k].X - v.X) <= tx && std::fabs(pts[k].Y - v.Y) <= ty) {
        GP = pts[k];
        Ind = static_cast<int>(k);
        found = true;
        break; // the next track may still replace it
      }
    }
  }
  return found;
}

QString TGraphM::HintText(QPoint P) {
  int ind = 0;
  TGraphPoint gp;
  if (!FindPointOnCurve(P, ind, gp))
    return {};
  auto fixed = [this](double v) {
    std::string mask = "0";
    if (FDecimalHint > 0)
      mask += "." + std::string(static_cast<size_t>(FDecimalHint), '0');
    return QString::fromStdString(text::FormatFloat(mask, v));
  };
  QString xText;
  if (AYear > 0)
    xText = QDate(AYear, 1, 1).addDays(NearestPx(gp.X) - 1).toString("dd.MM");
  else
    xText = "x:" + fixed(gp.X);
  // Example with FDecimalHint 2: "12: (x:3.50, y:7.25)".
  return QString::number(ind) + ": (" + xText + ", y:" + fixed(gp.Y) + ")";
}

bool TGraphM::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    const QString text = FShowHint ? HintText(he->pos()) : QString();
    if (text.isEmpty()) {
      QToolTip::hideText();
      e->ignore();
    } else {
      // The 1x1 rectangle makes the tip close as soon as the pointer leaves the pixel it was shown
      // for.
      QToolTip::showText(he->globalPos(), text, this, QRect(he->pos(), QSize(1, 1)));
    }
    // Returning true marks every tooltip event as handled, whether or not a tip is shown.
    return true;
  }
  return QWidget::event(e);
}

// ---- Navigator ------------------------------------------------------------------------------

void TGraphM::SetNavigator(bool v) {
  // The navigator is created on the first change, whether the call turns it on or off.
  if (v == FNavigator)
    return;
  FNavigator = v;
  if (!SmPan) {
    SmPan = new TNavigator(this);
    PlaceNavigator();
  }
  if (v) {
    UpdateNavigator();
    SmPan->show();
    SmPan->raise();
  } else {
    SmPan->hide();
  }
}

void TGraphM::SetNavigatorText(const QString& text) {
  if (!SmPan) {
    SmPan = new TNavigator(this);
    PlaceNavigator();
  }
  SmPan->SetText(text);
}

void TGraphM::PlaceNavigator() {
  if (!SmPan)
    return;
  const int w = std::max(1, width() / 4), h = std::max(1, height() / 4);
  SmPan->resize(w, h);
  // The navigator is placed in screen coordinates, over the bottom-right quarter of the graph.
  SmPan->move(mapToGlobal(QPoint(width() - w, height() - h)));
  // Follow the window the graph sits in when it moves.
  QWidget* top = window();
  // Watches the top-level window so its moves and resizes reposition the navigator; the old filter
  // is removed first, so only one window is watched.
  if (top != watchedWindow_ && top != this) {
    if (watchedWindow_)
      watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    watchedWindow_->installEventFilter(this);
  }
}

void TGraphM::UpdateNavigator() {
  if (!SmPan)
    return;
  // A width that no longer matches a quarter of the graph means the graph was resized since the
  // last placement.
  if (SmPan->width() != width() / 4)
    PlaceNavigator();
  SmPan->UpdateWin(FMaxXValue, FMinXValue, FMaxYValue, FMinYValue, scMaxX, scMinX, scMaxY, scMinY,
                   Zoomed());
}

bool TGraphM::eventFilter(QObject* watched, QEvent* e) {
  if (watched == watchedWindow_ && SmPan &&
      (e->type() == QEvent::Move || e->type() == QEvent::Resize))
    PlaceNavigator();
  return QWidget::eventFilter(watched, e);
}

} // namespace rf
