#pragma once
// Helpers of the graph tests: access to the graph's protected layout and interaction state,
// mouse sequences as the platform delivers them, and looking for things in pictures.

#include "graphm.h"
#include "graphstyle.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QtTest/QtTest>

namespace rf::test {

class TestGraph : public TGraphM {
public:
  using TGraphM::IsShiftDown;
  using TGraphM::IsShiftMove;
  using TGraphM::LenX;
  using TGraphM::LenY;
  using TGraphM::MargX;
  using TGraphM::MargY;
  using TGraphM::PHit;
  using TGraphM::RTextX;
  using TGraphM::RTextYr;
  using TGraphM::SclKX;
  using TGraphM::SclKY;
  using TGraphM::TGraphM;

  // The plot area of the last drawing, right and bottom edges included.
  QRect Plot() const { return QRect(MargX, height() - MargY - LenY, LenX + 1, LenY + 1); }
  QPoint PlotCentre() const { return QPoint(MargX + LenX / 2, height() - MargY - LenY / 2); }
};

// A 400 x 300 graph over 0 .. 100 on every axis, laid out by one drawing.
inline void SetUpPlain(TGraphM& g) {
  g.resize(400, 300);
  g.SetShowTextScale(false);
  g.SetMaxXValue(100);
  g.SetMaxYValue(100);
}

// A visible track through the whole range, so that zooming by wheel is possible.
inline TCurve* AddDiagonal(TGraphM& g, TColor color = 0xFF0000, int thick = 1) {
  TCurve* c = g.Curves().Add();
  c->SetColor(color);
  c->SetThickLine(thick);
  c->AddPoint(0, 0);
  c->AddPoint(100, 100);
  return c;
}

// What the platform sends for a double click: press, release, double-click, release.
inline void DoubleClick(QWidget* w, QPoint pos) {
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, pos);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, pos);
  QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, pos);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, pos);
}

// A move without buttons (QTest would move the screen cursor instead).
inline void HoverTo(QWidget* w, QPoint pos) {
  QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton,
                Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

inline void Wheel(QWidget* w, QPoint pos, int delta, Qt::KeyboardModifiers mods = {}) {
  QWheelEvent e(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, delta),
                Qt::NoButton, mods, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

inline int CountColor(const QImage& img, const QRect& area, QRgb color) {
  int n = 0;
  const QRect r = area.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      n += (img.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
  return n;
}

inline bool IsDark(QRgb c) {
  return qGray(c) < 100;
}

inline int CountDark(const QImage& img, const QRect& area) {
  int n = 0;
  const QRect r = area.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      n += IsDark(img.pixel(x, y));
  return n;
}

// Whether `text`, drawn black in the graph's label font on `background`, appears pixel for
// pixel somewhere in area of img.
inline bool ContainsText(const QImage& img, const QRect& area, const QString& text,
                         QColor background = Qt::white, int fontPx = 11) {
  const QFont font = TahomaFont(fontPx);
  const QFontMetrics fm(font);
  QImage t(fm.horizontalAdvance(text) + 4, fm.height() + 4, QImage::Format_RGB32);
  t.fill(background);
  {
    QPainter p(&t);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(2, 2, t.width() - 4, t.height() - 4), Qt::AlignLeft | Qt::AlignTop, text);
  }
  // Crop to the inked pixels.
  QRect ink;
  for (int y = 0; y < t.height(); ++y)
    for (int x = 0; x < t.width(); ++x)
      if (t.pixel(x, y) != background.rgb())
        ink |= QRect(x, y, 1, 1);
  if (ink.isEmpty())
    return false;
  const QImage glyphs = t.copy(ink);
  const QRect r = area.intersected(img.rect());
  for (int y = r.top(); y + glyphs.height() - 1 <= r.bottom(); ++y)
    for (int x = r.left(); x + glyphs.width() - 1 <= r.right(); ++x) {
      bool same = true;
      for (int gy = 0; gy < glyphs.height() && same; ++gy)
        for (int gx = 0; gx < glyphs.width(); ++gx)
          if ((img.pixel(x + gx, y + gy) & 0xFFFFFF) != (glyphs.pixel(gx, gy) & 0xFFFFFF)) {
            same = false;
            break;
          }
      if (same)
        return true;
    }
  return false;
}

} // namespace rf::test
