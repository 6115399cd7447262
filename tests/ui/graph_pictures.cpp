// Draws the graph pictures of the documentation into a folder:
//   graph_pictures <folder>
// graph_sweeper.png (a level sweep), graph_impedance.png (two Y axes) and graph.png (zoomed,
// with both axes, bands, markers and the navigator open).
#include "navigator.h"
#include "sampledata.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QWheelEvent>
#include <cstdio>

using namespace rf;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: graph_pictures <folder>\n");
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  bool ok = true;

  TGraphM sweeper;
  sample::SetUpSweeper(sweeper);
  sample::FillSweeper(sweeper);
  ok &= sweeper.DrawToBitmap().save(dir.filePath("graph_sweeper.png"));

  TGraphM imp;
  sample::SetUpImpedance(imp);
  sample::FillImpedance(imp);
  ok &= imp.DrawToBitmap().save(dir.filePath("graph_impedance.png"));

  // Zoomed into 20 m with the navigator showing where.
  TGraphM zoomed;
  sample::SetUpImpedance(zoomed);
  zoomed.resize(918, 457);
  zoomed.NoteY = "SWR";
  sample::FillImpedance(zoomed);
  zoomed.show();
  for (int i = 0; i < 3; ++i) {
    zoomed.DrawToBitmap(); // lays out the plot for the conversions
    const QPoint at = zoomed.GraphPointToPoint({14400000, 1.5});
    QWheelEvent wheel(QPointF(at), QPointF(zoomed.mapToGlobal(at)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&zoomed, &wheel);
  }
  zoomed.SetNavigator(true);
  zoomed.SetNavigatorText("Navigator");
  QImage picture = zoomed.DrawToBitmap();
  zoomed.DrawToBitmap(); // the navigator follows the graph's windows on every paint
  TNavigator* nav = zoomed.NavigatorWindow();
  nav->UpdateWin(zoomed.MaxXValue(), zoomed.MinXValue(), zoomed.MaxYValue(), zoomed.MinYValue(),
                 zoomed.scMaxX, zoomed.scMinX, zoomed.scMaxY, zoomed.scMinY,
                 zoomed.ScaleX() > 100 || zoomed.ScaleY() > 100);
  {
    QPainter p(&picture);
    p.setOpacity(150.0 / 255.0);
    p.drawImage(QPoint(zoomed.width() - nav->width(), zoomed.height() - nav->height()),
                nav->DrawPicture());
  }
  ok &= picture.save(dir.filePath("graph.png"));
  if (!ok) {
    std::fprintf(stderr, "graph_pictures: cannot write to %s\n", argv[1]);
    return 1;
  }
  return 0;
}
