// Demo mode: the window on the built-in simulated sweeper and its device panel.
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include "demo.h"
#include "mainform.h"

using namespace rf;

namespace {

// Mean level of the last track.
double MeanLevel(const TMainForm& f) {
  const TCurve* t = f.GraphM->Curves().Last();
  double sum = 0;
  for (const TGraphPoint& p : t->Points())
    sum += p.Y;
  return t->Count() ? sum / t->Count() : NAN;
}

} // namespace

class DemoTest : public QObject {
  Q_OBJECT
private slots:
  void PanelChoosesDeviceUnderTest();
  void HeadlessDemoWritesTrackFileAndPicture();
};

void DemoTest::PanelChoosesDeviceUnderTest() {
  QTemporaryDir dir;
  TMainForm f(dir.filePath("wavelark"));
  QStringList errors;
  f.OnError = [&](const QString& m) { errors << m; };
  f.show();
  TDemoPanel* panel = StartDemo(f, "atten:20");
  QVERIFY2(errors.isEmpty(), qPrintable(errors.join("; ")));
  QVERIFY(f.IsConnected());
  QCOMPARE(f.PortName(), QString("sim:kiv/v3"));
  QCOMPARE(panel->cbModel->currentText(), QString("sim:kiv/v3"));
  f.range_start = 5000000;
  f.range_stop = 25000000;
  f.range_points = 20;
  f.New();
  QVERIFY2(std::abs(MeanLevel(f) + 20) < 1, qPrintable(QString::number(MeanLevel(f))));
  panel->cbDut->setCurrentText("through");
  panel->ApplyDut();
  f.New();
  QVERIFY2(std::abs(MeanLevel(f)) < 1, qPrintable(QString::number(MeanLevel(f))));
  // Another model: reconnected, identified and referenced again.
  panel->cbModel->setCurrentText("sim:kiv/xalt");
  panel->ApplyModel();
  QVERIFY2(errors.isEmpty(), qPrintable(errors.join("; ")));
  QCOMPARE(int(f.Dev.KivModel), 2);
  f.New();
  QVERIFY(std::abs(MeanLevel(f)) < 1);
  panel->cbDut->setCurrentText("no such device");
  panel->ApplyDut();
  QCOMPARE(errors.size(), 1);
}

void DemoTest::HeadlessDemoWritesTrackFileAndPicture() {
  QTemporaryDir dir;
  TMainForm f(dir.filePath("wavelark-demo"));
  f.resize(1000, 600);
  f.show();
  QCOMPARE(RunHeadlessDemo(f, dir.path()), 0);
  QVERIFY(QFile::exists(dir.filePath("wavelark-demo.trk")));
  TMainForm again(dir.filePath("other"));
  again.LoadTracks(dir.filePath("wavelark-demo.trk"));
  QCOMPARE(again.GraphM->Curves().Count(), 1);
  QCOMPARE(again.GraphM->Curves()[0]->Count(), 401);
  const QImage img(dir.filePath("wavelark-demo.png"));
  QCOMPARE(img.size(), f.size());
  QVERIFY(f.gbStat->isVisible()); // the filter report of the swept band-pass
}

QTEST_MAIN(DemoTest)
#include "demo_test.moc"
