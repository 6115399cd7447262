// TAboutForm: a fixed dialog with the program's name and version.
#include "aboutform.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace rf::wavelark {

namespace {
// A small sweep curve as the window's picture.
QPixmap Picture() {
  // Draws a red bell curve y = 44 − 38 / (1 + d²) with d = (x − 30) / 6 on a 64×48 white pixmap.
  // It peaks at x = 30 (pixel 32) at y = 6, and at x = 0 or 60 (d = ±5) it drops to about 42.5,
  // close to the bottom edge.
  QPixmap pm(64, 48);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 0, 0), 3));
  QPolygonF curve;
  for (int x = 0; x <= 60; ++x) {
    const double d = (x - 30) / 6.0;
    curve << QPointF(2 + x, 44 - 38 / (1 + d * d));
  }
  p.drawPolyline(curve);
  return pm;
}
} // namespace

// WAVELARK_VERSION has to expand to a string literal, because QStringLiteral accepts nothing else.
QString TAboutForm::VersionText() {
#ifdef WAVELARK_VERSION
  return QStringLiteral(WAVELARK_VERSION);
#else
  return QStringLiteral("1.0.0.0");
#endif
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle("About");
  auto* v = new QVBoxLayout(this);
  auto* pic = new QLabel(this);
  pic->setPixmap(Picture());
  pic->setAlignment(Qt::AlignCenter);
  v->addWidget(pic);
  auto* name = new QLabel("Wavelark Network Analyzer", this);
  name->setObjectName("lbCaption");
  QFont f = name->font();
  f.setBold(true);
  f.setPointSize(f.pointSize() + 3);
  name->setFont(f);
  name->setAlignment(Qt::AlignCenter);
  v->addWidget(name);
  auto* ver = new QLabel(VersionText(), this);
  ver->setObjectName("lbVersion");
  ver->setAlignment(Qt::AlignCenter);
  v->addWidget(ver);
  auto* ok = new QPushButton("OK", this);
  // OK closes the dialog with the Accepted result.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  v->addWidget(ok, 0, Qt::AlignCenter);
  // Called after every widget is in the layout, so the fixed size is the layout's full preferred
  // size and the dialog cannot be resized.
  setFixedSize(sizeHint());
}

} // namespace rf::wavelark
