/*
 * Builds the About dialog: a painted emblem beside the program's name, version and home page link,
 * closed by a single OK button. Emblem paints the picture into a pixmap at run time. Version and
 * HomePage turn the OHMFINCH_VERSION and OHMFINCH_HOMEPAGE macros into the texts the labels show.
 */
#include "aboutform.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include <cmath>

namespace rf::ohmfinch {

namespace {

// A Smith-chart emblem with an impedance trace, drawn so the program carries no image files.
QPixmap Emblem(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The drawing circle is inset 4 px on every side so the 2 px outline stays inside the pixmap; at
  // size 96 it is 88 px wide, so R is 44.
  const QRectF r(4, 4, size - 8, size - 8);
  p.setBrush(QColor(0xF4, 0xF8, 0xFF));
  p.setPen(QPen(QColor(0x20, 0x40, 0x80), 2));
  p.drawEllipse(r);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x90, 0xA0, 0xC0), 1));
  const double R = r.width() / 2;
  const QPointF c = r.center();
  for (double k : {0.5, 1.0, 2.0}) { // constant-resistance circles
    // Each circle touches the chart's right edge: radius R/(1+k), centred R - rad right of the
    // middle, so k = 1 gives radius R/2 centred halfway to the edge.
    const double rad = R / (1 + k);
    p.drawEllipse(QPointF(c.x() + R - rad, c.y()), rad, rad);
  }
  p.drawLine(QPointF(c.x() - R, c.y()), QPointF(c.x() + R, c.y()));
  QPainterPath trace;
  // A spiral of 60 segments: the angle runs from 0 to 5.5 radians while the radius grows from 0.15
  // R to 0.65 R. Y is subtracted because screen y grows downward.
  for (int i = 0; i <= 60; ++i) {
    const double a = i / 60.0 * 5.5;
    const double m = 0.15 + 0.5 * i / 60.0;
    const QPointF pt(c.x() + R * m * std::cos(a), c.y() - R * m * std::sin(a));
    if (i == 0)
      trace.moveTo(pt);
    else
      trace.lineTo(pt);
  }
  p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2.5));
  p.drawPath(trace);
  return pm;
}

} // namespace

QString TfrmAbout::Version() {
  return QStringLiteral(OHMFINCH_VERSION);
}

QString TfrmAbout::HomePage() {
  return QStringLiteral(OHMFINCH_HOMEPAGE);
}

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("imgLogo"));
  picture->setPixmap(Emblem(96));
  row->addWidget(picture);
  auto* texts = new QVBoxLayout;
  row->addLayout(texts);
  auto* name = new QLabel(QStringLiteral("Ohmfinch"), this);
  name->setObjectName(QStringLiteral("lbName"));
  QFont f = name->font();
  f.setPointSize(f.pointSize() + 8);
  f.setBold(true);
  name->setFont(f);
  texts->addWidget(name);
  auto* version = new QLabel(QStringLiteral("Version ") + Version(), this);
  version->setObjectName(QStringLiteral("lbVersion"));
  texts->addWidget(version);
  auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(HomePage()), this);
  link->setObjectName(QStringLiteral("lbLink"));
  link->setTextFormat(Qt::RichText);
  link->setOpenExternalLinks(true); // the system browser
  texts->addWidget(link);
  texts->addStretch(1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

} // namespace rf::ohmfinch
