// The picture: tracks at their pixels, bands, markers, axis labels, dates, the reduced track
// drawing, and pictures that never fail.
#include "graphtest.h"

#include "graph/graphscale.h"
#include "sampledata.h"
#include "trackdraw.h"

#include <random>

using namespace rf;
using namespace rf::test;

class GraphRenderTest : public QObject {
  Q_OBJECT
private slots:
  void pictureHasTheWidgetsSize();
  void trackColourAtMappedPixelsOnly_data();
  void trackColourAtMappedPixelsOnly();
  void bandsFilledInTheirColours();
  void markersLimeWithTheHostsLabel();
  void leftAndRightAxisLabels();
  void dateLabels();
  void reducedTrackLooksLikeEverySegment_data();
  void reducedTrackLooksLikeEverySegment();
  void farAwayPointsStillDrawTheVisiblePart();
  void emptyRangesNeverFail();
  void focusRectangleAndZoomText();
};

void GraphRenderTest::pictureHasTheWidgetsSize() {
  TGraphM g;
  g.resize(918, 457);
  const QImage img = g.DrawToBitmap();
  QCOMPARE(img.size(), QSize(918, 457));
  QCOMPARE(img.pixel(5, 5), qRgb(255, 255, 255));
}

void GraphRenderTest::trackColourAtMappedPixelsOnly_data() {
  QTest::addColumn<int>("thick");
  QTest::addColumn<bool>("right");
  QTest::newRow("thin left") << 1 << false;
  QTest::newRow("thick left") << 3 << false;
  QTest::newRow("thick right") << 3 << true;
}

void GraphRenderTest::trackColourAtMappedPixelsOnly() {
  QFETCH(int, thick);
  QFETCH(bool, right);
  TestGraph g;
  SetUpPlain(g);
  g.SetMinYRValue(-50);
  g.SetMaxYRValue(50);
  const TColor blue = 0xFF0000;
  TCurve* c = g.Curves().Add();
  c->SetColor(blue);
  c->SetThickLine(thick);
  c->SetAxis(right ? axRight : axLeft);
  // A horizontal run, then a vertical one.
  c->AddPoints({{20, 30}, {60, 30}, {60, 40}});
  const QImage img = g.DrawToBitmap();
  const QRgb want = ToQColor(blue).rgb();
  // Where the values were drawn: the right axis maps Y through its own window.
  const double kYr = g.LenY / 100.0;
  auto at = [&](double x, double y) {
    QPoint p = g.GraphPointToPoint({x, y});
    if (right)
      p.setY(static_cast<int>(g.height() - g.MargY - NearestPx((y + 50) * kYr)));
    return p;
  };
  const QPoint a = at(20, 30), b = at(60, 30), d = at(60, 40);
  for (const QPoint& p : {a, b, d, (a + b) / 2, (b + d) / 2})
    QCOMPARE(img.pixel(p), want);
  // Nothing of that colour away from the two runs.
  const int half = thick / 2 + 1;
  const QRect run1 = QRect(a, b).normalized().adjusted(-half, -half, half, half);
  const QRect run2 = QRect(d, b).normalized().adjusted(-half, -half, half, half);
  int outside = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) == want && !run1.contains(x, y) && !run2.contains(x, y))
        ++outside;
  QCOMPARE(outside, 0);
}

void GraphRenderTest::bandsFilledInTheirColours() {
  TestGraph g;
  SetUpPlain(g);
  g.SetGridX(false);
  g.SetGridY(false);
  g.Hilite1 = {{20, 30}};
  g.Hilite2 = {{70, 60}}; // written backwards: still a band
  g.Hilite1Color = 0xFFF1D7;
  g.Hilite2Color = 0xDFFDFF;
  // Without a visible track no band is drawn.
  QImage img = g.DrawToBitmap();
  const int midY = g.PlotCentre().y();
  QCOMPARE(img.pixel(g.GraphPointToPoint({25, 0}).x(), midY), qRgb(255, 255, 255));
  TCurve* c = g.Curves().Add(); // a visible track away from the bands
  c->AddPoints({{0, 0}, {5, 0}});
  img = g.DrawToBitmap();
  const QRgb c1 = ToQColor(0xFFF1D7).rgb(), c2 = ToQColor(0xDFFDFF).rgb();
  QCOMPARE(img.pixel(g.GraphPointToPoint({25, 0}).x(), 20), c1);
  QCOMPARE(img.pixel(g.GraphPointToPoint({65, 0}).x(), midY + 40), c2);
  QCOMPARE(img.pixel(g.GraphPointToPoint({45, 0}).x(), 20), qRgb(255, 255, 255));
  // Each band spans its X values over the whole plot height, and no further.
  const int x20 = g.GraphPointToPoint({20, 0}).x(), x30 = g.GraphPointToPoint({30, 0}).x();
  const QRect band(x20, g.height() - g.MargY - g.LenY + 1, x30 - x20, g.LenY - 1);
  QCOMPARE(CountColor(img, band, c1), band.width() * band.height());
  QCOMPARE(CountColor(img, QRect(0, 0, g.width(), g.height()), c1), band.width() * band.height());
}

void GraphRenderTest::markersLimeWithTheHostsLabel() {
  TestGraph g;
  SetUpPlain(g);
  g.SetGridX(false);
  g.SetGridY(false);
  g.AddMarker(30, 60);
  g.AddMarker(70, 20);
  QList<int> asked;
  g.OnMarkerGetText = [&](TGraphM*, int index, QString& text) {
    QVERIFY(text.isEmpty());
    asked.append(index);
    text = QString("M%1").arg(index + 1);
  };
  const QImage img = g.DrawToBitmap(); // markers show without any track
  QCOMPARE(asked, (QList<int>{0, 1}));
  const QRgb lime = qRgb(0, 255, 0);
  for (const TGraphPoint& m : g.Markers) {
    const QPoint p = g.GraphPointToPoint(m);
    QCOMPARE(CountColor(img, QRect(p.x() - 3, p.y() - 3, 6, 6), lime), 36);
    QCOMPARE(img.pixel(p.x() - 4, p.y()), qRgb(0, 0, 0));
    QCOMPARE(img.pixel(p.x() + 3, p.y()), qRgb(0, 0, 0));
  }
  const QPoint p1 = g.GraphPointToPoint(g.Markers[0]), p2 = g.GraphPointToPoint(g.Markers[1]);
  QVERIFY(ContainsText(img, QRect(p1.x() + 5, p1.y() - 5, 30, 16), "M1"));
  QVERIFY(ContainsText(img, QRect(p2.x() + 5, p2.y() - 5, 30, 16), "M2"));
  QVERIFY(!ContainsText(img, QRect(p1.x() + 5, p1.y() - 5, 30, 16), "M2"));
  QCOMPARE(CountColor(img, img.rect(), lime), 72);
}

void GraphRenderTest::leftAndRightAxisLabels() {
  TestGraph g;
  SetUpPlain(g);
  g.SetMinYRValue(0);
  g.SetMaxYRValue(50);
  AddDiagonal(g, 0x0000FF);
  QImage img = g.DrawToBitmap();
  const int W = g.width(), H = g.height();
  const QRect inner(g.MargX + g.LenX - 40, 0, 40, H - g.MargY);
  QVERIFY(ContainsText(img, QRect(0, 0, g.MargX, H), "100"));
  QVERIFY(ContainsText(img, QRect(0, 0, g.MargX, H), "50"));
  QVERIFY(!ContainsText(img, inner, "50")); // no right axis without a right track
  TCurve* r = g.Curves().Add();
  r->SetAxis(axRight);
  r->SetColor(0x00FF00);
  r->AddPoints({{0, 10}, {100, 40}});
  img = g.DrawToBitmap();
  // Right labels stand inside the plot along its right edge; nothing right of the plot.
  QVERIFY(ContainsText(img, inner, "45"));
  QVERIFY(ContainsText(img, inner, "0"));
  QCOMPARE(CountDark(img, QRect(g.MargX + g.LenX + 1, 0, W, H - g.MargY)), 0);
}

void GraphRenderTest::dateLabels() {
  TestGraph g;
  SetUpPlain(g);
  g.resize(600, 300);
  g.AYear = 2024;
  g.SetMinXValue(1);
  g.SetMaxXValue(366);
  const QImage img = g.DrawToBitmap();
  const QRect labels(0, g.height() - g.MargY + 4, g.width(), g.MargY - 4);
  // Grid values are day numbers; 2024 is a leap year, so day 60 is 29 February.
  const TGridStep grid = GridStep(g.scMinX, g.scMaxX, g.LenX, g.RTextX.right() + 2);
  QCOMPARE(grid.step, 50.0);
  QVERIFY(ContainsText(img, labels, "19.02")); // day 50
  QVERIFY(ContainsText(img, labels, "09.04")); // day 100
  QVERIFY(ContainsText(img, labels, "15.12")); // day 350
  QVERIFY(!ContainsText(img, labels, "100"));
  const QPoint day100 = g.GraphPointToPoint({100, 0});
  QVERIFY(ContainsText(img, QRect(day100.x() - 20, labels.top(), 40, labels.height()), "09.04"));
}

void GraphRenderTest::reducedTrackLooksLikeEverySegment_data() {
  QTest::addColumn<int>("thick");
  QTest::addColumn<bool>("squares");
  QTest::newRow("sweep track") << 3 << false;
  QTest::newRow("thin") << 1 << false;
  QTest::newRow("wide") << 5 << false;
  QTest::newRow("with squares") << 3 << true;
}

void GraphRenderTest::reducedTrackLooksLikeEverySegment() {
  QFETCH(int, thick);
  QFETCH(bool, squares);
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 4);
  std::vector<TGraphPoint> pts;
  for (int i = 0; i < 100000; ++i)
    pts.push_back({i * 0.001, 50 + 20 * std::sin(i * 0.0002) + noise(rng)});
  pts.push_back({40, 95}); // a spike back to the left
  pts.push_back({60, 5});
  const QRect clip(40, 8, 870, 425);
  const TPixelMap map{0, 870.0 / 100.0, 40, 0, 425.0 / 100.0, 433};
  TTrackStyle style{QColor(255, 0, 0), thick, squares};
  auto draw = [&](bool reduce) {
    QImage img(918, 457, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setClipRect(clip);
    DrawTrack(p, pts, map, clip, style, reduce);
    return img;
  };
  const QImage full = draw(false), reduced = draw(true);
  int differ = 0;
  for (int y = 0; y < full.height(); ++y)
    for (int x = 0; x < full.width(); ++x)
      differ += full.pixel(x, y) != reduced.pixel(x, y);
  QCOMPARE(differ, 0);
  QVERIFY(CountColor(full, clip, qRgb(255, 0, 0)) > 20000);
  // And the reduction really reduces: about one rectangle and one segment per column.
  TTrackShapes shapes;
  BuildTrackShapes(pts, map, clip, thick, true, shapes);
  QVERIFY(shapes.runs.size() <= 872);
  QVERIFY(shapes.lines.size() <= 880);
}

// Zoomed far in, the points beside the window map to huge pixel coordinates; the segment
// through the window must still be drawn where it belongs.
void GraphRenderTest::farAwayPointsStillDrawTheVisiblePart() {
  TestGraph g;
  SetUpPlain(g);
  TCurve* c = AddDiagonal(g, 0xFF0000, 3);
  c->SetColor(0xFF0000);
  g.DrawToBitmap();
  g.PHit = g.GraphPointToPoint({50, 50});
  g.SetScaleXY(2000000000);
  const QImage img = g.DrawToBitmap();
  const QPoint mid = g.GraphPointToPoint({50, 50});
  QVERIFY(g.Plot().contains(mid));
  QCOMPARE(img.pixel(mid), ToQColor(0xFF0000).rgb());
}

void GraphRenderTest::emptyRangesNeverFail() {
  TestGraph g;
  SetUpPlain(g);
  AddDiagonal(g);
  g.AddMarker(10, 10);
  g.Hilite1 = {{10, 20}};
  g.SetMaxXValue(0); // 0 .. 0: no X axis
  g.Curves()[0]->SetVisible(false);
  QImage img = g.DrawToBitmap();
  // The X axis falls back to a plain line along the bottom.
  QCOMPARE(img.pixel(100, g.height() - 20), qRgb(0, 0, 0));
  g.SetMinYValue(5);
  g.SetMaxYValue(5);
  img = g.DrawToBitmap();
  QCOMPARE(img.pixel(20, 100), qRgb(0, 0, 0)); // and the Y axis too
  // Painting on screen works too.
  g.show();
  QVERIFY(QTest::qWaitForWindowExposed(&g));
  QCOMPARE(g.grab().size(), g.size());
}

void GraphRenderTest::focusRectangleAndZoomText() {
  TestGraph g;
  SetUpPlain(g);
  g.SetShowTextScale(true);
  AddDiagonal(g);
  g.show();
  g.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&g));
  g.setFocus();
  QVERIFY(g.hasFocus());
  QImage img = g.DrawToBitmap();
  QVERIFY(CountDark(img, QRect(0, 0, g.width(), 1)) > g.width() / 4); // dotted frame
  const QRgb textGray = qRgb(220, 220, 220);
  QVERIFY(CountColor(img, QRect(g.width() / 2, 0, g.width() / 2, 50), textGray) > 50);
  g.SetColor(0x000080); // on a coloured background the zoom text is white
  img = g.DrawToBitmap();
  QVERIFY(CountColor(img, QRect(g.width() / 2, 0, g.width() / 2, 50), qRgb(255, 255, 255)) > 50);
  g.SetColor(0xFFFFFF);
  g.clearFocus();
  img = g.DrawToBitmap();
  QCOMPARE(CountDark(img, QRect(0, 0, g.width(), 1)), 0);
}

QTEST_MAIN(GraphRenderTest)
#include "graphm_render_test.moc"
