// Mouse, keys, wheel, hints and the navigator, driven by QTest events.
#include "graphtest.h"

#include "navigator.h"

#include <QLineEdit>
#include <QVBoxLayout>

using namespace rf;
using namespace rf::test;

// init and cleanup run around every test slot, so each test starts with a new 400 by 300 graph at
// 100 % with the diagonal track, and with the focus on it.
class GraphInputTest : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();
  void firstClickOnlyFocuses();
  void doubleClickMarkers_data();
  void doubleClickMarkers();
  void rightDragPansOnlyWhenZoomed();
  void keys_data();
  void keys();
  void hostCanSwallowKeys();
  void wheelZoomsAboutThePointer();
  void wheelAwayAtFullViewRecentres();
  void middleReleaseResetsZoom();
  void rulerAsTheHostSeesIt();
  void laterTrackWinsTheHint();
  void navigatorPlacementAndFrame();
  void navigatorClickNearEdges_data();
  void navigatorClickNearEdges();

private:
  // The graph in a window under a line edit, so focus can be elsewhere.
  void Focus() {
    graph->setFocus();
    QVERIFY(graph->hasFocus());
  }
  // Percent of the full view; 100 is unzoomed. PHit is set to (-1, 0) before the scale is applied.
  void Zoom(int percent) {
    graph->PHit = QPoint(-1, 0);
    graph->SetScaleXY(percent);
  }
  QWidget* window = nullptr;
  QLineEdit* edit = nullptr;
  TestGraph* graph = nullptr;
};

void GraphInputTest::init() {
  window = new QWidget;
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  edit = new QLineEdit(window);
  graph = new TestGraph(window);
  graph->setFixedSize(400, 300);
  SetUpPlain(*graph);
  layout->addWidget(edit);
  layout->addWidget(graph);
  AddDiagonal(*graph);
  window->show();
  window->activateWindow();
  // Waits until the window is active so focus changes and key events reach the graph.
  QVERIFY(QTest::qWaitForWindowActive(window));
  graph->DrawToBitmap(); // lay out the plot
  Focus();
}

void GraphInputTest::cleanup() {
  // Deleting the window also deletes the edit and graph it owns.
  delete window;
  window = nullptr;
}

// With the focus on the edit, the first middle click only focuses the graph and the 200 % zoom
// survives. The second click resets to 100 % (see middleReleaseResetsZoom).
void GraphInputTest::firstClickOnlyFocuses() {
  Zoom(200);
  edit->setFocus();
  QVERIFY(!graph->hasFocus());
  QTest::mouseClick(graph, Qt::MiddleButton, Qt::NoModifier, QPoint(200, 150));
  QVERIFY(graph->hasFocus());
  QCOMPARE(graph->ScaleX(), 200);
  QTest::mouseClick(graph, Qt::MiddleButton, Qt::NoModifier, QPoint(200, 150));
  QCOMPARE(graph->ScaleX(), 100);
}

// Marker at (30, 40). An offset of 4 px in x, in y or in both removes it; 5 px in either adds a
// new one. Since (-4, -4) is about 5.7 px away yet still removes, the limit applies to each axis
// separately. With markers disabled, neither happens.
void GraphInputTest::doubleClickMarkers_data() {
  QTest::addColumn<int>("dx");
  QTest::addColumn<int>("dy");
  QTest::addColumn<bool>("enabled");
  QTest::addColumn<int>("markersAfter");
  QTest::newRow("on the marker removes") << 0 << 0 << true << 1;
  QTest::newRow("4 px right removes") << 4 << 0 << true << 1;
  QTest::newRow("4 px up-left removes") << -4 << -4 << true << 1;
  QTest::newRow("5 px right adds") << 5 << 0 << true << 3;
  QTest::newRow("5 px down adds") << 0 << 5 << true << 3;
  QTest::newRow("disabled: no removal") << 0 << 0 << false << 2;
  QTest::newRow("disabled: no addition") << 40 << 0 << false << 2;
}

void GraphInputTest::doubleClickMarkers() {
  QFETCH(int, dx);
  QFETCH(int, dy);
  QFETCH(bool, enabled);
  QFETCH(int, markersAfter);
  graph->AddMarker(30, 40);
  graph->AddMarker(60, 70);
  graph->SetMarkersEnable(enabled);
  QPoint seen(-1, -1);
  // The host hears every double click at its position, whether or not markers are enabled.
  graph->OnDblClick = [&](TGraphM*, QPoint pos) { seen = pos; };
  const QPoint at = graph->GraphPointToPoint({30, 40}) + QPoint(dx, dy);
  DoubleClick(graph, at);
  QCOMPARE(seen, at);
  QCOMPARE(int(graph->Markers.size()), markersAfter);
  // Removal leaves the other marker; an addition is appended after the two existing ones.
  if (markersAfter == 1) {
    QCOMPARE(graph->Markers[0].X, 60.0);
  } else if (markersAfter == 3) {
    // The new marker is the value under the pointer.
    const TGraphPoint v = graph->PointToGraphPoint(at);
    QCOMPARE(graph->Markers[2].X, v.X);
    QCOMPARE(graph->Markers[2].Y, v.Y);
  }
}

void GraphInputTest::rightDragPansOnlyWhenZoomed() {
  const QPoint from(200, 150), to(230, 140);
  // At 100 %: nothing moves.
  QTest::mousePress(graph, Qt::RightButton, Qt::NoModifier, from);
  QTest::mouseMove(graph, to);
  // At 100 % the right drag does not even start a pan, and the window stays at 0.
  QVERIFY(!graph->IsShiftMove);
  QTest::mouseRelease(graph, Qt::RightButton, Qt::NoModifier, to);
  QCOMPARE(graph->scMinX, 0.0);
  QCOMPARE(graph->scMinY, 0.0);
  // Zoomed: the content follows the pointer.
  Zoom(400);
  // The value under the press point must sit under the pointer after the move, to 1e-9.
  const TGraphPoint grabbed = graph->PointToGraphPoint(from);
  QTest::mousePress(graph, Qt::RightButton, Qt::NoModifier, from);
  QVERIFY(graph->IsShiftDown);
  QTest::mouseMove(graph, to);
  QVERIFY(graph->IsShiftMove);
  const TGraphPoint under = graph->PointToGraphPoint(to);
  QVERIFY(std::fabs(under.X - grabbed.X) < 1e-9);
  QVERIFY(std::fabs(under.Y - grabbed.Y) < 1e-9);
  QTest::mouseRelease(graph, Qt::RightButton, Qt::NoModifier, to);
  QVERIFY(!graph->IsShiftMove && !graph->IsShiftDown);
  // A right press and release without moving is no pan and keeps the zoom.
  const double minX = graph->scMinX;
  QTest::mouseClick(graph, Qt::RightButton, Qt::NoModifier, to);
  QCOMPARE(graph->scMinX, minX);
  QCOMPARE(graph->ScaleX(), 400);
}

void GraphInputTest::keys_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("mods");
  QTest::addColumn<int>("mode");
  QTest::addColumn<int>("zoomFirst");
  QTest::addColumn<int>("scaleX");
  QTest::addColumn<int>("scaleY");
  // -9999 marks the Ctrl row, which is checked against a computed distance instead of a pixel
  // count.
  QTest::addColumn<int>("shiftPxX"); // picture moves this many pixels (view the opposite way)
  QTest::addColumn<int>("shiftPxY");
  const int kp = Qt::KeypadModifier;
  QTest::newRow("left at 100 %") << int(Qt::Key_Left) << 0 << int(smXY) << 100 << 100 << 100 << 0
                                 << 0;
  // At 400 % an arrow moves the picture 10 px; at 100 % the same key moves nothing.
  QTest::newRow("left") << int(Qt::Key_Left) << 0 << int(smXY) << 400 << 400 << 400 << -10 << 0;
  QTest::newRow("right") << int(Qt::Key_Right) << 0 << int(smXY) << 400 << 400 << 400 << 10 << 0;
  QTest::newRow("up") << int(Qt::Key_Up) << 0 << int(smXY) << 400 << 400 << 400 << 0 << -10;
  QTest::newRow("down") << int(Qt::Key_Down) << 0 << int(smXY) << 400 << 400 << 400 << 0 << 10;
  QTest::newRow("ctrl left") << int(Qt::Key_Left) << int(Qt::ControlModifier) << int(smXY) << 400
                             << 400 << 400 << -9999 << 0;
  QTest::newRow("keypad + XY") << int(Qt::Key_Plus) << kp << int(smXY) << 100 << 150 << 150 << 0
                               << 0;
  // Keypad + zooms by 50 percentage points, only on the axes of the scale mode. Shift switches X
  // mode to Y and Y mode to X.
  QTest::newRow("keypad + X") << int(Qt::Key_Plus) << kp << int(smX) << 100 << 150 << 100 << 0 << 0;
  QTest::newRow("keypad + X shift") << int(Qt::Key_Plus) << int(kp | Qt::ShiftModifier) << int(smX)
                                    << 100 << 100 << 150 << 0 << 0;
  QTest::newRow("keypad + Y") << int(Qt::Key_Plus) << kp << int(smY) << 100 << 100 << 150 << 0 << 0;
  QTest::newRow("keypad + Y shift") << int(Qt::Key_Plus) << int(kp | Qt::ShiftModifier) << int(smY)
                                    << 100 << 150 << 100 << 0 << 0;
  QTest::newRow("keypad - at 100 %")
      << int(Qt::Key_Minus) << kp << int(smXY) << 100 << 100 << 100 << 0 << 0;
  QTest::newRow("keypad - zoomed")
      << int(Qt::Key_Minus) << kp << int(smXY) << 400 << 350 << 350 << 0 << 0;
  // Keypad * returns to 100 % from any zoom. The main keyboard + without the keypad modifier does
  // nothing.
  QTest::newRow("keypad *") << int(Qt::Key_Asterisk) << kp << int(smXY) << 400 << 100 << 100 << 0
                            << 0;
  QTest::newRow("main keyboard +")
      << int(Qt::Key_Plus) << 0 << int(smXY) << 100 << 100 << 100 << 0 << 0;
}

void GraphInputTest::keys() {
  QFETCH(int, key);
  QFETCH(int, mods);
  QFETCH(int, mode);
  QFETCH(int, zoomFirst);
  QFETCH(int, scaleX);
  QFETCH(int, scaleY);
  QFETCH(int, shiftPxX);
  QFETCH(int, shiftPxY);
  graph->SetScaleMode(TScaleMode(mode));
  if (zoomFirst != 100)
    Zoom(zoomFirst);
  const double minX = graph->scMinX, minY = graph->scMinY;
  // Value per pixel on each axis at the starting zoom, used to turn the pixel shifts into expected
  // window positions.
  const double pxX = (graph->scMaxX - graph->scMinX) / graph->LenX;
  const double pxY = (graph->scMaxY - graph->scMinY) / graph->LenY;
  int changes = 0;
  graph->OnScaleChange = [&](TGraphM*, int, int) { ++changes; };
  QTest::keyClick(graph, Qt::Key(key), Qt::KeyboardModifiers(mods));
  QCOMPARE(graph->ScaleX(), scaleX);
  QCOMPARE(graph->ScaleY(), scaleY);
  // OnScaleChange fires exactly once when either scale changed, and never for a pure move.
  QCOMPARE(changes, (scaleX != zoomFirst || scaleY != zoomFirst) ? 1 : 0);
  if (scaleX == zoomFirst && scaleY == zoomFirst) {
    if (shiftPxX == -9999) {
      // Ctrl: nearly a whole plot width, but no further than the end of the range.
      const double span = graph->scMaxX - graph->scMinX;
      // The Ctrl move is the plot width less MargX and 10 px, converted to values, but never past
      // the point where scMaxX would exceed 100.
      const double want = std::min(minX + (graph->width() - graph->MargX - 10) * pxX, 100 - span);
      QVERIFY(std::fabs(graph->scMinX - want) < 1e-9);
      QVERIFY(graph->scMinX > minX + span / 2);
    } else {
      // The picture moves with the key: the window the opposite way.
      QVERIFY(std::fabs(graph->scMinX - (minX - shiftPxX * pxX)) < 1e-9);
      QVERIFY(std::fabs(graph->scMinY - (minY + shiftPxY * pxY)) < 1e-9);
    }
  }
}

void GraphInputTest::hostCanSwallowKeys() {
  Zoom(400);
  QList<int> keys;
  // The key arrives by reference; setting it to 0 swallows it. Every key is still reported,
  // swallowed or not.
  graph->OnKeyDown = [&](TGraphM*, int& key, Qt::KeyboardModifiers) {
    keys.append(key);
    if (key == Qt::Key_Asterisk)
      key = 0;
  };
  QTest::keyClick(graph, Qt::Key_Asterisk, Qt::KeypadModifier);
  // The swallowed * leaves 400 %, while the minus that passes through gives 350 %.
  QCOMPARE(graph->ScaleX(), 400);
  QTest::keyClick(graph, Qt::Key_Minus, Qt::KeypadModifier);
  QCOMPARE(graph->ScaleX(), 350);
  QCOMPARE(keys, (QList<int>{Qt::Key_Asterisk, Qt::Key_Minus}));
}

void GraphInputTest::wheelZoomsAboutThePointer() {
  const QPoint at = graph->GraphPointToPoint({40, 60});
  const TGraphPoint v = graph->PointToGraphPoint(at);
  Wheel(graph, at, -120); // toward the user: zoom in
  QCOMPARE(graph->ScaleX(), 150);
  QCOMPARE(graph->ScaleY(), 150);
  // After zooming in, the value that was under the pointer is the centre of the new window on both
  // axes.
  QVERIFY(std::fabs((graph->scMinX + graph->scMaxX) / 2 - v.X) < 1e-9);
  QVERIFY(std::fabs((graph->scMinY + graph->scMaxY) / 2 - v.Y) < 1e-9);
  Wheel(graph, at, 120); // away: back out
  QCOMPARE(graph->ScaleX(), 100);
  // With Shift in X mode the wheel zooms Y.
  graph->SetScaleMode(smX);
  // In X mode, Shift turns the wheel to the Y axis: Y goes to 150 and X stays 100.
  Wheel(graph, at, -120, Qt::ShiftModifier);
  QCOMPARE(graph->ScaleX(), 100);
  QCOMPARE(graph->ScaleY(), 150);
}

void GraphInputTest::wheelAwayAtFullViewRecentres() {
  int changes = 0;
  graph->OnScaleChange = [&](TGraphM*, int x, int y) {
    ++changes;
    QCOMPARE(x, 100);
    QCOMPARE(y, 100);
  };
  // Turning the wheel away at full view still reports one scale change, with both scales at 100,
  // and re-centres the window to 0 to 100.
  Wheel(graph, graph->GraphPointToPoint({80, 80}), 120);
  QCOMPARE(changes, 1);
  QCOMPARE(graph->ScaleX(), 100);
  QCOMPARE(graph->scMinX, 0.0);
  QCOMPARE(graph->scMaxX, 100.0);
  // Without a track of two or more points the wheel does nothing.
  graph->Curves().Clear();
  graph->Curves().Add()->AddPoint(1, 1);
  // A single-point track leaves nothing to zoom: no change is reported and the scale stays 100.
  Wheel(graph, QPoint(200, 150), -120);
  QCOMPARE(changes, 1);
  QCOMPARE(graph->ScaleX(), 100);
}

void GraphInputTest::middleReleaseResetsZoom() {
  Zoom(300);
  // The press alone keeps the zoom; the release resets both axes.
  QTest::mousePress(graph, Qt::MiddleButton, Qt::NoModifier, QPoint(100, 100));
  QCOMPARE(graph->ScaleX(), 300);
  QTest::mouseRelease(graph, Qt::MiddleButton, Qt::NoModifier, QPoint(100, 100));
  QCOMPARE(graph->ScaleX(), 100);
  QCOMPARE(graph->ScaleY(), 100);
}

void GraphInputTest::rulerAsTheHostSeesIt() {
  struct Seen {
    bool down, moved;
    QPoint from, to;
  };
  QList<Seen> seen;
  // Snapshots the ruler state each time the host is told the pointer moved.
  graph->OnMouseMove = [&](TGraphM* g, QMouseEvent*) {
    seen.append({g->IsMeasureDown, g->IsMeasureMove, g->MeasureFrom, g->MeasureTo});
  };
  const QPoint a(100, 200), b(160, 150), c(220, 100);
  HoverTo(graph, a);
  QTest::mousePress(graph, Qt::LeftButton, Qt::NoModifier, a);
  QTest::mouseMove(graph, b);
  QTest::mouseMove(graph, c);
  // Three calls: the hover, the move to b and the move to c. The press itself does not call
  // OnMouseMove.
  QCOMPARE(seen.size(), 3);
  QVERIFY(!seen[0].down);
  // At b the ruler is down but reported as not moved yet, because the host sees the state before
  // the event updates it.
  QVERIFY(seen[1].down && !seen[1].moved);
  // The event comes first: the host still sees the previous end.
  QVERIFY(seen[2].down && seen[2].moved);
  QCOMPARE(seen[2].from, a);
  QCOMPARE(seen[2].to, b);
  QCOMPARE(graph->MeasureTo, c);
  // The ruler is on the screen, not in the picture the hosts save.
  const QImage screen = graph->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage picture = graph->DrawToBitmap();
  // The dashed diagonal and frame of the ruler, inside the rectangle between a and c only.
  int differ = 0, outside = 0;
  const QRect box(QPoint(a.x(), c.y()), QPoint(c.x(), a.y()));
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x)
      if (screen.pixel(x, y) != picture.pixel(x, y)) {
        ++(box.contains(x, y) ? differ : outside);
      }
  // More than 200 pixels differ inside the a-to-c rectangle and none outside it.
  QVERIFY2(differ > 200, qPrintable(QString::number(differ)));
  QCOMPARE(outside, 0);
  QTest::mouseRelease(graph, Qt::LeftButton, Qt::NoModifier, c);
  // Releasing ends the ruler and zooms nothing.
  QVERIFY(!graph->IsMeasureDown && !graph->IsMeasureMove);
  QCOMPARE(graph->ScaleX(), 100);
}

void GraphInputTest::laterTrackWinsTheHint() {
  TCurve* second = graph->Curves().Add();
  // (50.2, 50.3) and (50.1, 50.1) are both near (50, 50); index 1 shows the first near point of
  // this later track is picked.
  second->AddPoints({{0, 5}, {50.2, 50.3}, {50.1, 50.1}});
  second->SetVisible(false); // hidden tracks answer too
  const QPoint at = graph->GraphPointToPoint({50, 50});
  int ind = -1;
  TGraphPoint gp{-1, -1};
  QVERIFY(graph->FindPointOnCurve(at, ind, gp));
  QCOMPARE(ind, 1); // the first near point of the later track
  QCOMPARE(gp.X, 50.2);
  graph->SetDecimalHint(2);
  QCOMPARE(graph->HintText(at), QString("1: (x:50.20, y:50.30)"));
  graph->AYear = 2023;
  // With AYear set, X is shown in another form without the "x:" prefix, while Y keeps it.
  QCOMPARE(graph->HintText(at), QString("1: (19.02, y:50.30)"));
  // Far from every point: no hint.
  QVERIFY(!graph->FindPointOnCurve(graph->GraphPointToPoint({10, 90}), ind, gp));
  QVERIFY(graph->HintText(graph->GraphPointToPoint({10, 90})).isEmpty());
}

void GraphInputTest::navigatorPlacementAndFrame() {
  QVERIFY(!graph->NavigatorWindow());
  graph->SetNavigator(true);
  TNavigator* nav = graph->NavigatorWindow();
  QVERIFY(nav && nav->isVisible());
  // A quarter of the graph's 400 by 300 size, placed so that its bottom-right corner meets the
  // graph's. The +1 is needed because QRect's bottomRight is inclusive.
  QCOMPARE(nav->size(), QSize(100, 75));
  const QPoint corner = graph->mapToGlobal(QPoint(graph->width(), graph->height()));
  QCOMPARE(nav->geometry().bottomRight() + QPoint(1, 1), corner);
  // Not zoomed: no frame. Zoomed far in: a frame of at least 8 x 8.
  QVERIFY(!nav->Sh);
  // At 100000 % the frame would be tiny; it is held at 8 by 8 or more so it stays visible.
  Zoom(100000);
  graph->repaint();
  QVERIFY(nav->Sh);
  nav->DrawPicture();
  QVERIFY(nav->RN.right() - nav->RN.left() >= 8);
  QVERIFY(nav->RN.bottom() - nav->RN.top() >= 8);
  // The graph grows: the navigator follows.
  graph->setFixedSize(480, 320);
  // At 480 by 320 the navigator is again a quarter, 120 by 80, and moves with the corner.
  QCOMPARE(nav->size(), QSize(120, 80));
  QCOMPARE(nav->geometry().bottomRight() + QPoint(1, 1),
           graph->mapToGlobal(QPoint(graph->width(), graph->height())));
  graph->SetNavigatorText("SWR");
  QCOMPARE(nav->Text(), QString("SWR"));
  graph->SetNavigator(false);
  QVERIFY(!nav->isVisible());
  // Turning it off hides the same window instead of dropping it.
  QCOMPARE(graph->NavigatorWindow(), nav);
}

void GraphInputTest::navigatorClickNearEdges_data() {
  QTest::addColumn<QPoint>("click");
  // Points inside the 100 by 75 navigator: one near each edge, one in the middle.
  QTest::newRow("left edge") << QPoint(1, 37);
  QTest::newRow("top edge") << QPoint(50, 1);
  QTest::newRow("right edge") << QPoint(98, 37);
  QTest::newRow("bottom edge") << QPoint(50, 73);
  QTest::newRow("inside") << QPoint(50, 37);
}

void GraphInputTest::navigatorClickNearEdges() {
  QFETCH(QPoint, click);
  graph->SetNavigator(true);
  Zoom(400);
  graph->repaint();
  TNavigator* nav = graph->NavigatorWindow();
  nav->DrawPicture();
  const int w = nav->width(), h = nav->height();
  const int fw = nav->RN.right() - nav->RN.left(), fh = nav->RN.bottom() - nav->RN.top();
  QTest::mouseClick(nav, Qt::LeftButton, Qt::NoModifier, click);
  const QRect& rn = nav->RN;
  QCOMPARE(rn.right() - rn.left(), fw); // moved, not resized
  QCOMPARE(rn.bottom() - rn.top(), fh);
  // The frame is centred on the click but held inside the navigator. A click within half a frame
  // width of an edge puts the frame against that edge instead.
  if (click.x() < fw / 2)
    QCOMPARE(rn.left(), 0);
  else if (click.x() > w - fw / 2)
    QCOMPARE(rn.right(), w);
  else
    QCOMPARE((rn.left() + rn.right()) / 2, click.x());
  if (click.y() < fh / 2)
    QCOMPARE(rn.top(), 0);
  else if (click.y() > h - fh / 2)
    QCOMPARE(rn.bottom(), h);
  else
    QCOMPARE((rn.top() + rn.bottom()) / 2, click.y());
  // The graph shows the framed part.
  QCOMPARE(graph->scMinX, rn.left() / nav->KX + graph->MinXValue());
  QCOMPARE(graph->scMinY, (h - rn.bottom()) / nav->KY + graph->MinYValue());
  // Other buttons do nothing.
  const double minX = graph->scMinX;
  // A right click in the middle leaves the window where the left click put it.
  QTest::mouseClick(nav, Qt::RightButton, Qt::NoModifier, QPoint(w / 2, h / 2));
  QCOMPARE(graph->scMinX, minX);
}

QTEST_MAIN(GraphInputTest)
#include "graphm_input_test.moc"
