// Properties, zoom windows, automatic Y scaling, conversions, full-range widening, track text
// and the queued point path of the graph control.
#include "graphtest.h"

#include "base/errors.h"

#include <atomic>
#include <thread>

using namespace rf;
using namespace rf::test;

class GraphScaleTest : public QObject {
  Q_OBJECT
private slots:
  void defaults();
  void writeRules_data();
  void writeRules();
  void repaintOnlyWhenChanged();
  void setScaleWindows_data();
  void setScaleWindows();
  void setScaleRightAxisFollowsY();
  void scaleChangeEvent();
  void autoScaleOneAxis_data();
  void autoScaleOneAxis();
  void autoScaleBothAxesKeepsValuesInView();
  void autoScaleDegenerate();
  void pointToGraphPointCentreAndInverse();
  void pointToGraphPointWithAxisCaption();
  void fullRangesWidenOnlyAtFullView();
  void noVisibleTrackWindowsEqualRanges();
  void loadFromStringsKeepsGraphOnError();
  void queuedPointsFromWorker();
};

// Pins the values a freshly built control starts with, including its 320 by 210 size; later tests
// rely on these, such as writing MaxXValue 100 or ColorAxis 0 being no change.
void GraphScaleTest::defaults() {
  TGraphM g;
  QCOMPARE(g.size(), QSize(320, 210));
  QCOMPARE(g.ColorAxis(), 0);
  QVERIFY(g.MarkersEnable());
  QCOMPARE(g.MinXValue(), 0.0);
  QCOMPARE(g.MaxXValue(), 100.0);
  QCOMPARE(g.MinYValue(), 0.0);
  QCOMPARE(g.MaxYValue(), 100.0);
  QCOMPARE(g.MinYRValue(), 0.0);
  QCOMPARE(g.MaxYRValue(), 100.0);
  QVERIFY(g.GridX() && g.GridY());
  QCOMPARE(g.Color(), 0xFFFFFF);
  QCOMPARE(g.ColorGrid(), 0xC0C0C0);
  QCOMPARE(g.StepScale(), 100);
  QCOMPARE(g.DecimalHint(), 1);
  QVERIFY(g.ShowTextScale());
  QCOMPARE(g.ScaleMode(), smXY);
  QCOMPARE(g.Precision(), 1);
  QVERIFY(!g.Details());
  QVERIFY(g.TabStop());
  QVERIFY(g.ShowHint());
  QCOMPARE(g.ScaleX(), 100);
  QCOMPARE(g.ScaleY(), 100);
  QVERIFY(!g.Navigator());
}

// Each row names a setter, the value written and the value read back. Negative maxima on the X and
// left Y axes are stored as 0, while MinYValue and MaxYRValue keep negatives. Precision 5 or -1,
// DecimalHint 9 or -1, and StepScale 0 or negative leave the default in place, while in-range
// values are kept.
void GraphScaleTest::writeRules_data() {
  QTest::addColumn<QString>("property");
  QTest::addColumn<double>("written");
  QTest::addColumn<double>("stored");
  QTest::newRow("MaxXValue 0") << "MaxXValue" << 0.0 << 0.0;
  QTest::newRow("MaxXValue negative") << "MaxXValue" << -5.0 << 0.0;
  QTest::newRow("MaxXValue positive") << "MaxXValue" << 30e6 << 30e6;
  QTest::newRow("MaxYValue negative") << "MaxYValue" << -3.0 << 0.0;
  QTest::newRow("MaxYValue 0.5") << "MaxYValue" << 0.5 << 0.5;
  QTest::newRow("MinYValue negative") << "MinYValue" << -40.0 << -40.0;
  QTest::newRow("MaxYRValue negative") << "MaxYRValue" << -1.0 << -1.0;
  QTest::newRow("Precision 5") << "Precision" << 5.0 << 1.0;
  QTest::newRow("Precision -1") << "Precision" << -1.0 << 1.0;
  QTest::newRow("Precision 3") << "Precision" << 3.0 << 3.0;
  QTest::newRow("DecimalHint 9 ignored") << "DecimalHint" << 9.0 << 1.0;
  QTest::newRow("DecimalHint -1 ignored") << "DecimalHint" << -1.0 << 1.0;
  QTest::newRow("DecimalHint 6") << "DecimalHint" << 6.0 << 6.0;
  QTest::newRow("StepScale 0") << "StepScale" << 0.0 << 100.0;
  QTest::newRow("StepScale negative") << "StepScale" << -20.0 << 100.0;
  QTest::newRow("StepScale 40") << "StepScale" << 40.0 << 40.0;
}

void GraphScaleTest::writeRules() {
  QFETCH(QString, property);
  QFETCH(double, written);
  QFETCH(double, stored);
  TGraphM g;
  // The integer properties get the written value truncated, so 5.0 becomes 5 and -1.0 becomes -1.
  const int i = static_cast<int>(written);
  if (property == "MaxXValue") {
    g.SetMaxXValue(written);
    QCOMPARE(g.MaxXValue(), stored);
  } else if (property == "MaxYValue") {
    g.SetMaxYValue(written);
    QCOMPARE(g.MaxYValue(), stored);
  } else if (property == "MinYValue") {
    g.SetMinYValue(written);
    QCOMPARE(g.MinYValue(), stored);
  } else if (property == "MaxYRValue") {
    g.SetMaxYRValue(written);
    QCOMPARE(g.MaxYRValue(), stored);
  } else if (property == "Precision") {
    g.SetPrecision(i);
    QCOMPARE(g.Precision(), static_cast<int>(stored));
  } else if (property == "DecimalHint") {
    g.SetDecimalHint(i);
    QCOMPARE(g.DecimalHint(), static_cast<int>(stored));
  } else if (property == "StepScale") {
    g.SetStepScale(i);
    QCOMPARE(g.StepScale(), static_cast<int>(stored));
  } else {
    // A row whose property name matches no branch fails loudly instead of passing without checking
    // anything.
    QFAIL("unknown property");
  }
}

// Writing a property's current value requests no repaint; a change does (through the merged,
// rate-limited request, which is seen here as a pending paint or a pending timer).
void GraphScaleTest::repaintOnlyWhenChanged() {
  TestGraph g;
  SetUpPlain(g);
  g.show();
  QVERIFY(QTest::qWaitForWindowExposed(&g));
  int paints = 0;
  // Counts Paint events reaching the widget; returning false lets each event go on to the widget,
  // so painting itself is unchanged.
  struct Counter : QObject {
    int* n;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint)
        ++*n;
      return false;
    }
  } counter;
  counter.n = &paints;
  g.installEventFilter(&counter);
  // Waiting first lets the paints caused by showing the window arrive before the count is reset,
  // so only later requests are counted.
  QTest::qWait(60);
  paints = 0;
  // These three writes repeat the current values (100, true and 0 per the defaults), so none of
  // them may lead to a paint.
  g.SetMaxXValue(100);
  g.SetGridX(true);
  g.SetColorAxis(0);
  QTest::qWait(60);
  QCOMPARE(paints, 0);
  g.SetColorAxis(255);
  // Polling for up to a second covers the delay of the rate-limited repaint request.
  QTRY_VERIFY_WITH_TIMEOUT(paints > 0, 1000);
}

void GraphScaleTest::setScaleWindows_data() {
  QTest::addColumn<QString>("op");
  // A negative atX makes the test use QPoint(-1, 0), which the control takes as the plot centre.
  QTest::addColumn<double>("atX"); // value under PHit; -1: PHit is the plot centre
  QTest::addColumn<double>("atY");
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("scaleX");
  QTest::addColumn<int>("scaleY");
  QTest::addColumn<QRectF>("window"); // (scMinX, scMinY, spanX, spanY)
  QTest::newRow("X 200 at centre")
      << "X" << -1.0 << 0.0 << 200 << 200 << 100 << QRectF(25, 0, 50, 100);
  QTest::newRow("X 50 is 100") << "X" << -1.0 << 0.0 << 50 << 100 << 100 << QRectF(0, 0, 100, 100);
  // At 400 % the span is 25; centred on 5 it would be -7.5 .. 17.5, so X is shifted to 0 .. 25. At
  // 97 it would be 84.5 .. 109.5, shifted to 75 .. 100.
  QTest::newRow("X near low end stays in range")
      << "X" << 5.0 << 5.0 << 400 << 400 << 100 << QRectF(0, 0, 25, 100);
  QTest::newRow("X near high end stays in range")
      << "X" << 97.0 << 5.0 << 400 << 400 << 100 << QRectF(75, 0, 25, 100);
  // SetScaleY alone does not clamp, so 5 gives -7.5 .. 17.5, while SetScaleXY in the next row
  // clamps Y to 0 .. 25 as well.
  QTest::newRow("Y may leave the range")
      << "Y" << 50.0 << 5.0 << 400 << 100 << 400 << QRectF(0, -7.5, 100, 25);
  QTest::newRow("XY kept in range")
      << "XY" << 97.0 << 5.0 << 400 << 400 << 400 << QRectF(75, 0, 25, 25);
}

void GraphScaleTest::setScaleWindows() {
  QFETCH(QString, op);
  QFETCH(double, atX);
  QFETCH(double, atY);
  QFETCH(int, value);
  QFETCH(int, scaleX);
  QFETCH(int, scaleY);
  QFETCH(QRectF, window);
  TestGraph g;
  SetUpPlain(g);
  AddDiagonal(g);
  g.DrawToBitmap();
  g.PHit = atX < 0 ? QPoint(-1, 0) : g.GraphPointToPoint({atX, atY});
  // The windows follow the value under PHit, which is a whole pixel: allow one pixel.
  const double px = 100.0 / g.LenX + 100.0 / g.LenY;
  if (op == "X")
    g.SetScaleX(value);
  else if (op == "Y")
    g.SetScaleY(value);
  else
    g.SetScaleXY(value);
  QCOMPARE(g.ScaleX(), scaleX);
  QCOMPARE(g.ScaleY(), scaleY);
  QVERIFY2(std::fabs(g.scMinX - window.left()) <= px, qPrintable(QString::number(g.scMinX)));
  QVERIFY2(std::fabs(g.scMinY - window.top()) <= px, qPrintable(QString::number(g.scMinY)));
  // Only the origins depend on the pixel under PHit; the spans are exact, e.g. 100 * 100 / 400 =
  // 25.
  QCOMPARE(g.scMaxX - g.scMinX, window.width());
  QCOMPARE(g.scMaxY - g.scMinY, window.height());
  // The drawing keeps the zoomed windows (and resets them at 100 %).
  const double minX = g.scMinX;
  g.DrawToBitmap();
  // Drawing keeps a zoomed window but, at 100 % on both axes, puts scMinX back at the range start
  // 0.
  QCOMPARE(g.scMinX, scaleX == 100 && scaleY == 100 ? 0.0 : minX);
}

void GraphScaleTest::setScaleRightAxisFollowsY() {
  TestGraph g;
  SetUpPlain(g);
  // The right range is 0 .. 50, so ScaleY 200 must give a right window of 25, centred on the right
  // value at the plot centre.
  g.SetMaxYRValue(50);
  TCurve* r = g.Curves().Add();
  r->SetAxis(axRight);
  r->AddPoints({{0, 0}, {100, 50}});
  g.DrawToBitmap();
  g.PHit = QPoint(-1, 0);
  g.SetScaleY(200);
  // Right window: half of its range around the right value at the plot centre.
  QCOMPARE(g.scMaxYr - g.scMinYr, 25.0);
  const double centreR = g.PointToGraphPointR(QPoint(-1, 0)).Y;
  QVERIFY(std::fabs((g.scMinYr + g.scMaxYr) / 2 - centreR) < 0.5);
  // Without a visible right track the right window is left alone.
  g.Curves()[0]->SetVisible(false);
  AddDiagonal(g);
  const double minYr = g.scMinYr;
  g.SetScaleY(400);
  QCOMPARE(g.scMinYr, minYr);
}

void GraphScaleTest::scaleChangeEvent() {
  TestGraph g;
  SetUpPlain(g);
  AddDiagonal(g);
  g.DrawToBitmap();
  QList<QPair<int, int>> seen;
  // The callback receives the control and the new X and Y scales; writing the value already set
  // fires nothing, so five calls give three events.
  g.OnScaleChange = [&](TGraphM* s, int x, int y) {
    QCOMPARE(s, &g);
    seen.append({x, y});
  };
  g.SetScaleX(200);
  g.SetScaleX(200); // already set: left early
  g.SetScaleY(300);
  g.SetScaleXY(100);
  g.SetScaleXY(100);
  QCOMPARE(seen, (QList<QPair<int, int>>{{200, 100}, {200, 300}, {100, 100}}));
  // The expected count shows that SetAutoScaleY raises no scale-change event here.
  g.SetAutoScaleY();
  QCOMPARE(seen.size(), 3);
}

void GraphScaleTest::autoScaleOneAxis_data() {
  QTest::addColumn<bool>("right");
  QTest::newRow("left") << false;
  QTest::newRow("right") << true;
}

void GraphScaleTest::autoScaleOneAxis() {
  QFETCH(bool, right);
  TestGraph g;
  SetUpPlain(g);
  g.SetMinYValue(-40);
  g.SetMaxYValue(5);
  g.SetMinYRValue(-40);
  g.SetMaxYRValue(5);
  g.SetMaxXValue(1000);
  g.DrawToBitmap();
  // The X window is written directly after a draw so that only points with X 100 .. 200 count;
  // (50, -90) and (201, 40) fall outside it.
  g.scMinX = 100;
  g.scMaxX = 200;
  TCurve* c = g.Curves().Add();
  c->SetAxis(right ? axRight : axLeft);
  c->AddPoints({{50, -90}, {100, -60}, {150, -30}, {200, -10}, {201, 40}});
  // A hidden track on the same axis with values well outside must not affect the result.
  TCurve* hidden = g.Curves().Add();
  hidden->SetAxis(c->Axis());
  hidden->AddPoints({{150, -200}, {160, 100}});
  hidden->SetVisible(false);
  const double otherMin = right ? g.scMinY : g.scMinYr;
  g.SetAutoScaleY();
  const double lo = right ? g.scMinYr : g.scMinY;
  const double hi = right ? g.scMaxYr : g.scMaxY;
  // Values -60 .. -10 inside the X window; margin 0.03 * 60 = 1.8 on both sides.
  QVERIFY(std::fabs(lo - -61.8) < 1e-9);
  QVERIFY(std::fabs(hi - -8.2) < 1e-9);
  // The full range -40 .. 5 is 45 wide and the window is 53.6 wide, so SclKY is 45 / 53.6, about
  // 0.84, shown as ScaleY 84.
  QVERIFY(std::fabs(g.SclKY - 45.0 / 53.6) < 1e-12);
  QCOMPARE(g.ScaleY(), 84);
  QCOMPARE(g.ScaleX(), 100);
  // Auto-scaling one axis leaves the other Y axis's window untouched.
  QCOMPARE(right ? g.scMinY : g.scMinYr, otherMin);
}

void GraphScaleTest::autoScaleBothAxesKeepsValuesInView() {
  TestGraph g;
  SetUpPlain(g);
  g.SetMinYValue(1);
  g.SetMaxYValue(4);
  g.SetMinYRValue(0);
  g.SetMaxYRValue(100);
  g.DrawToBitmap();
  TCurve* swr = g.Curves().Add();
  swr->AddPoints({{10, 1.2}, {50, 3}});
  TCurve* r = g.Curves().Add();
  r->SetAxis(axRight);
  // The right values reach 480, far above the right range 0 .. 100, so the shared factor must make
  // room for that axis too.
  r->AddPoints({{10, 20}, {50, 480}});
  g.SetAutoScaleY();
  // One zoom factor for both axes: each window is its full range divided by it.
  QVERIFY(std::fabs((g.scMaxY - g.scMinY) - 3 / g.SclKY) < 1e-9);
  QVERIFY(std::fabs((g.scMaxYr - g.scMinYr) - 100 / g.SclKY) < 1e-9);
  // And both sets of values are inside their windows.
  QVERIFY(g.scMinY <= 1.2 && g.scMaxY >= 3);
  QVERIFY(g.scMinYr <= 20 && g.scMaxYr >= 480);
}

void GraphScaleTest::autoScaleDegenerate() {
  TestGraph g;
  SetUpPlain(g);
  g.DrawToBitmap();
  // No points inside the X window: nothing changes.
  TCurve* c = g.Curves().Add();
  // Both points lie beyond the 0 .. 100 X window.
  c->AddPoints({{150, 1}, {160, 2}});
  g.SetAutoScaleY();
  QCOMPARE(g.scMinY, 0.0);
  QCOMPARE(g.scMaxY, 100.0);
  QCOMPARE(g.ScaleY(), 100);
  // All values zero: a window of -1 .. 1 instead of one without height.
  c->AddPoints({{10, 0}, {20, 0}});
  g.SetAutoScaleY();
  QCOMPARE(g.scMinY, -1.0);
  QCOMPARE(g.scMaxY, 1.0);
  // A span of 2 against a range of 100 gives 100 / 2 * 100 = 5000 %.
  QCOMPARE(g.ScaleY(), 5000);
  QVERIFY(!g.DrawToBitmap().isNull());
}

void GraphScaleTest::pointToGraphPointCentreAndInverse() {
  TestGraph g;
  SetUpPlain(g);
  g.SetMinXValue(1e6);
  g.SetMaxXValue(30e6);
  g.SetMinYValue(-40);
  g.SetMaxYValue(5);
  g.DrawToBitmap();
  // QPoint(-1, 0) stands for the plot centre, so its value must map back to PlotCentre exactly.
  const TGraphPoint c = g.PointToGraphPoint(QPoint(-1, 0));
  QCOMPARE(g.GraphPointToPoint(c), g.PlotCentre());
  QCOMPARE(c.X, g.PointToGraphPoint(g.PlotCentre()).X);
  for (const TGraphPoint v :
       {TGraphPoint{1e6, -40}, TGraphPoint{14.2e6, -3}, TGraphPoint{30e6, 5}}) {
    const TGraphPoint back = g.PointToGraphPoint(g.GraphPointToPoint(v));
    // Converting to a whole pixel and back may lose up to one pixel, i.e. 29e6 / LenX on X and 45
    // / LenY on Y.
    QVERIFY(std::fabs(back.X - v.X) <= 29e6 / g.LenX);
    QVERIFY(std::fabs(back.Y - v.Y) <= 45.0 / g.LenY);
  }
  // Lowering the maximum to 999999 and then setting the minimum equal to it leaves an X range of
  // zero width, for which any pixel converts to (0, 0).
  g.SetMaxXValue(1e6 - 1);
  g.SetMinXValue(g.MaxXValue());
  const TGraphPoint none = g.PointToGraphPoint(QPoint(10, 10));
  QCOMPARE(none.X, 0.0);
  QCOMPARE(none.Y, 0.0);
}

// With a caption on the Y axis the plot starts further right; the value under the pointer must
// still be the value drawn there.
void GraphScaleTest::pointToGraphPointWithAxisCaption() {
  TestGraph g;
  SetUpPlain(g);
  g.NoteY = "SWR";
  g.DrawToBitmap();
  const QPoint p = g.GraphPointToPoint({50, 50});
  const TGraphPoint v = g.PointToGraphPoint(p);
  // The X value read back must lie within one pixel of the value drawn there, however far the
  // caption pushes the plot to the right.
  QVERIFY2(std::fabs(v.X - 50) <= 100.0 / g.LenX, qPrintable(QString::number(v.X)));
}

// Hidden tracks still widen the full ranges when a visible track is present: the hidden left track
// supplies -50 and 300, and the hidden right track sets the right range to -5 .. 500.
void GraphScaleTest::fullRangesWidenOnlyAtFullView() {
  TestGraph g;
  SetUpPlain(g);
  TCurve* visible = AddDiagonal(g);
  TCurve* hidden = g.Curves().Add();
  hidden->AddPoints({{-50, 20}, {200, 300}});
  hidden->SetVisible(false);
  TCurve* right = g.Curves().Add();
  right->SetAxis(axRight);
  right->AddPoints({{10, -5}, {20, 500}});
  right->SetVisible(false);
  TCurve* single = g.Curves().Add();
  single->AddPoint(1000, -1000); // one point also widens once any track has more
  g.DrawToBitmap();
  QCOMPARE(g.MinXValue(), -50.0);
  QCOMPARE(g.MaxXValue(), 1000.0);
  QCOMPARE(g.MinYValue(), -1000.0);
  QCOMPARE(g.MaxYValue(), 300.0);
  QCOMPARE(g.MinYRValue(), -5.0);
  QCOMPARE(g.MaxYRValue(), 500.0);
  QCOMPARE(g.scMinX, -50.0);
  QCOMPARE(g.scMaxYr, 500.0);
  // Zoomed: neither ranges nor windows change.
  g.SetScaleX(200);
  const double minX = g.scMinX, maxX = g.scMaxX;
  visible->AddPoint(5000, 5000);
  g.DrawToBitmap();
  QCOMPARE(g.MaxXValue(), 1000.0);
  QCOMPARE(g.scMinX, minX);
  QCOMPARE(g.scMaxX, maxX);
  // Back at 100 % the point added meanwhile widens the ranges; they never shrink again.
  g.SetScaleXY(100);
  g.DrawToBitmap();
  QCOMPARE(g.MaxXValue(), 5000.0);
  // After deleting the other tracks and shrinking the data, the ranges stay at their widest
  // values.
  while (g.Curves().Count() > 1)
    g.Curves().Delete(1);
  visible->ClearPoints();
  visible->AddPoints({{0, 0}, {1, 1}});
  g.DrawToBitmap();
  QCOMPARE(g.MaxXValue(), 5000.0);
  QCOMPARE(g.MinYValue(), -1000.0);
}

// With no visible track, drawing discards both the X zoom and the hand-written scMinY and restores
// the full ranges; the hidden track's point at 500 widens nothing.
void GraphScaleTest::noVisibleTrackWindowsEqualRanges() {
  TestGraph g;
  SetUpPlain(g);
  AddDiagonal(g)->SetVisible(false);
  g.Curves()[0]->AddPoint(500, 500);
  g.SetScaleX(300);
  g.scMinY = 7;
  g.DrawToBitmap();
  QCOMPARE(g.scMinX, 0.0);
  QCOMPARE(g.scMaxX, 100.0);
  QCOMPARE(g.scMinY, 0.0);
  QCOMPARE(g.MaxXValue(), 100.0); // not widened
  // A single point on its own widens nothing.
  g.Curves().Clear();
  g.Curves().Add()->AddPoint(500, 500);
  g.DrawToBitmap();
  QCOMPARE(g.MaxXValue(), 100.0);
}

void GraphScaleTest::loadFromStringsKeepsGraphOnError() {
  TGraphM g;
  g.AddMarker(1, 2);
  AddDiagonal(g);
  // The second track's data holds 'abc', so the load fails part way after markers and a first
  // track have been read.
  const std::vector<std::string> lines = {"Markers=3/4", "TrackCount=2",   "TrackColor_0=1",
                                          "Track_0=1/2", "TrackColor_1=2", "Track_1=1/abc"};
  try {
    g.LoadFromStrings(lines);
    QFAIL("no exception");
  } catch (const ConvertError& e) {
    QCOMPARE(QString(e.what()), QString("'abc' is not a valid floating point value"));
  }
  // The earlier marker (1, 2) and single track remain, not the marker 3/4 or the tracks from the
  // failed load.
  QCOMPARE(g.Markers.size(), size_t(1));
  QCOMPARE(g.Markers[0].X, 1.0);
  QCOMPARE(g.Curves().Count(), 1);
}

void GraphScaleTest::queuedPointsFromWorker() {
  TGraphM g;
  SetUpPlain(g);
  g.show();
  TCurve* a = g.Curves().Add();
  TCurve* gone = g.Curves().Add();
  const int n = 20000;
  std::atomic<bool> done{false};
  // The worker appends to both tracks from another thread, sending every thousandth point of the
  // first track as a one-point batch through the list form.
  std::thread worker([&] {
    for (int i = 0; i < n; ++i) {
      if (i % 1000 == 999)
        g.AddPointsQueued(a, {{double(i), double(-i)}});
      else
        g.AddPointQueued(a, i, -i);
      g.AddPointQueued(gone, i, i);
    }
    done = true;
  });
  bool deleted = false;
  // Keep painting and processing while the worker appends.
  while (!done || a->Count() < n) {
    g.DrawToBitmap();
    QCoreApplication::processEvents();
    if (!deleted && a->Count() > n / 4) {
      // Deleting the second track while the worker still queues points for it must not break
      // delivery to the first track.
      g.Curves().Delete(1); // points still queued for it are dropped
      deleted = true;
    }
  }
  worker.join();
  QCoreApplication::processEvents();
  QCOMPARE(a->Count(), n);
  for (int i = 0; i < n; ++i)
    QCOMPARE(a->GetPoint(i), (TGraphPoint{double(i), double(-i)}));
  QCOMPARE(g.Curves().Count(), 1);
}

QTEST_MAIN(GraphScaleTest)
#include "graphm_scale_test.moc"
