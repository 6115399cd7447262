// Draws the main window after a sweep of an antenna-like load on the simulated analyser, for
// the documentation: ohmfinch_picture <file.png> [main|setup|about|demo]
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QMouseEvent>
#include <QTest>
#include <cstdio>

#include <QTimer>

#include "aboutform.h"
#include "demopanel.h"
#include "graphm.h"
#include "harness.h"
#include "setupform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Exit code 2 marks wrong usage, apart from 1 for a failed save or a run that reported errors.
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: ohmfinch_picture <file.png> [main|setup|about|demo]\n");
    return 2;
  }
  const QString file = QString::fromLocal8Bit(argv[1]);
  const QString what = argc == 3 ? QString::fromLatin1(argv[2]) : QStringLiteral("main");
  if (what == "about") {
    rf::ohmfinch::TfrmAbout about;
    about.show();
    // Letting the event loop run briefly lets the shown widget lay out and paint before grab().
    QTest::qWait(50);
    return about.grab().save(file) ? 0 : 1;
  }
  if (what == "setup") {
    rf::test::Session s;
    rf::ohmfinch::TfrmSetup setup(s.Form().Session());
    setup.show();
    QTest::qWait(50);
    return setup.grab().save(file) ? 0 : 1;
  }
  if (what == "demo") {
    rf::ohmfinch::TOhmfinchOptions o = rf::ohmfinch::TOhmfinchOptions::FromArguments({"--demo"});
    rf::ohmfinch::TMainForm form(o);
    form.resize(1100, 620);
    form.show();
    // This view waits longer than the others, so queued events run before both windows are
    // grabbed.
    QTest::qWait(800);
    // The main window and, beside it, the simulator panel's own window.
    const QPixmap main = form.grab(), panel = form.DemoPanel()->grab();
    // The canvas is both widths plus an 8-pixel gap and as tall as the taller window; the white
    // fill shows in the gap and under the shorter one.
    QImage both(main.width() + 8 + panel.width(), std::max(main.height(), panel.height()),
                QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawPixmap(0, 0, main);
    p.drawPixmap(main.width() + 8, 0, panel);
    p.end();
    return both.save(file) ? 0 : 1;
  }
  rf::test::Session s;
  s.Form().resize(1100, 620);
  s.Calibrate(1000, 30000, 100);
  s.Sim().Control("dut rlc:36,1.25u,100p");
  // The range is written straight into the session, so UpdateRangeCaption must follow to bring the
  // caption in line before Run is clicked.
  s.Form().Session().range_start = 10000;
  s.Form().Session().range_stop = 20000;
  s.Form().Session().range_points = 400;
  s.Form().UpdateRangeCaption();
  s.Click("btnRun");
  rf::TGraphM* g = s.Form().Graph();
  const auto& d = s.Form().Data();
  // Strict < keeps the earliest point of lowest SWR on ties; with no data, best stays 0.
  size_t best = 0;
  for (size_t i = 0; i < d.data.size(); ++i)
    if (rf::CalcSWR(d.data[i], s.Form().Impedance()) <
        rf::CalcSWR(d.data[best], s.Form().Impedance()))
      best = i;
  // The marker sits at the best point's frequency; the 1.5 only sets the vertical pixel of the
  // click.
  s.Form().ToggleMarkerAt(g->GraphPointToPoint({double(d.PointFreq(int(best))), 1.5}));
  // The hover position is 60 points past the best point, so the hover readout and the marker show
  // at different places.
  const QPoint hover = g->GraphPointToPoint({double(d.PointFreq(int(best) + 60)), 1.5});
  QTest::mouseMove(g, hover);
  QMouseEvent move(QEvent::MouseMove, QPointF(hover), g->mapToGlobal(QPointF(hover)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(g, &move);
  QTest::qWait(100);
  // Any error the session collected fails the run before an image is written.
  if (!s.errors.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(s.errors.join("\n")));
    return 1;
  }
  if (!s.Form().grab().save(file)) {
    std::fprintf(stderr, "cannot save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
