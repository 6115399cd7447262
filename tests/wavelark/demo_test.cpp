// Demo mode: the window on the built-in simulated sweeper and its device panel.
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include "demopanel.h"
#include "mainform.h"

using namespace rf;
using namespace rf::wavelark;

namespace {

// Waits until the window's runner has no job left.
bool WaitIdle(TMainForm& f, int timeoutMs = 30000) {
  // Polls in 5 ms steps so that queued events and the runner's completions keep being handled; the
  // caller gets false if the runner is still busy when the timeout runs out.
  QElapsedTimer t;
  t.start();
  while (f.Runner().Busy() && t.elapsed() < timeoutMs)
    QTest::qWait(5);
  return !f.Runner().Busy();
}

// Mean level of the last track.
double MeanLevel(const TMainForm& f) {
  // Last() is used without a check, so call this only after a sweep has added at least one track.
  const TCurve* t = f.GraphM->Curves().Last();
  double sum = 0;
  for (const TGraphPoint& p : t->Points())
    sum += p.Y;
  // An empty track gives NaN, and NaN fails every "< 1" check below, so a missing sweep cannot
  // pass as a level of zero.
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
  // "atten:20" makes the simulated device under test a 20 dB attenuator, so the first sweep should
  // read about -20 dB.
  TDemoPanel* panel = StartDemo(f, "atten:20");
  QVERIFY(WaitIdle(f));
  QVERIFY2(errors.isEmpty(), qPrintable(errors.join("; ")));
  QVERIFY(f.IsConnected());
  QCOMPARE(f.PortName(), QString("sim:kiv/v3"));
  QCOMPARE(panel->cbModel->currentText(), QString("sim:kiv/v3"));
  // The panel is a window of its own, outside the main window's layout.
  QVERIFY(panel->isWindow() && panel->isVisible() && !f.isAncestorOf(panel));
  f.Session().range_start = 5000000;
  f.Session().range_stop = 25000000;
  f.Session().range_points = 20;
  f.New();
  QVERIFY(WaitIdle(f));
  // Adding 20 to the mean must leave less than 1: a mean of -20.4 passes and a mean of -21.2
  // fails.
  QVERIFY2(std::abs(MeanLevel(f) + 20) < 1, qPrintable(QString::number(MeanLevel(f))));
  panel->cbDut->setCurrentText("through");
  // Applying "through" replaces the attenuator, so the next track's mean moves to about 0 dB.
  panel->ApplyDut();
  f.New();
  QVERIFY(WaitIdle(f));
  QVERIFY2(std::abs(MeanLevel(f)) < 1, qPrintable(QString::number(MeanLevel(f))));
  // Another model: reconnected, identified and referenced again.
  panel->cbModel->setCurrentText("sim:kiv/xalt");
  panel->ApplyModel();
  QVERIFY(WaitIdle(f));
  QVERIFY2(errors.isEmpty(), qPrintable(errors.join("; ")));
  // Choosing the Xalt simulation in the panel must leave the session with model number 2 once the
  // reconnect has finished.
  QCOMPARE(int(f.Session().Dev.KivModel), 2);
  f.New();
  QVERIFY(WaitIdle(f));
  QVERIFY(std::abs(MeanLevel(f)) < 1);
  panel->cbDut->setCurrentText("no such device");
  panel->ApplyDut();
  // An unknown device name adds exactly one error, because every error before this point was
  // checked to be empty.
  QCOMPARE(errors.size(), 1);
}

void DemoTest::HeadlessDemoWritesTrackFileAndPicture() {
  QTemporaryDir dir;
  TMainForm f(dir.filePath("wavelark-demo"));
  f.resize(1000, 600);
  f.show();
  int code = -1;
  RunHeadlessDemo(f, dir.path(), [&](int c) { code = c; });
  // The headless run reports its result through the callback, and 0 here within 30 seconds means
  // success.
  QTRY_COMPARE_WITH_TIMEOUT(code, 0, 30000);
  QVERIFY(QFile::exists(dir.filePath("wavelark-demo.trk")));
  TMainForm again(dir.filePath("other"));
  again.LoadTracks(dir.filePath("wavelark-demo.trk"));
  QCOMPARE(again.GraphM->Curves().Count(), 1);
  // The demo sweep leaves one track of 401 points in the saved file.
  QCOMPARE(again.GraphM->Curves()[0]->Count(), 401);
  const QImage img(dir.filePath("wavelark-demo.png"));
  // The saved picture is the whole window, so its size must match the 1000 x 600 set above.
  QCOMPARE(img.size(), f.size());
  QVERIFY(f.gbStat->isVisible()); // the filter report of the swept band-pass
}

QTEST_MAIN(DemoTest)
#include "demo_test.moc"
