// The sweep engine of the Wavelark main window against the simulated sweeper: the commands
// on the wire, the tracks on the graph, repeat mode, VNA mode, aborts and failures.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "sim/dut.h"
#include "text/numtext.h"
#include "tracksform.h"
#include "vna/vnacal.h"
#include "wavelarktest.h"

using namespace rf;
using namespace rf::wavelark;
using rf::test::Bench;

namespace {

bool SortedByX(const TCurve& t) {
  // Equal X values count as sorted, since the comparison is strict.
  const auto& p = t.Points();
  return std::is_sorted(p.begin(), p.end(),
                        [](const TGraphPoint& a, const TGraphPoint& b) { return a.X < b.X; });
}

// Calls `fn` once the simulator has received `command` `times` times, while a sweep runs.
void WhenLogged(Bench& b, const QString& command, std::function<void()> fn, int times = 1) {
  // The timer belongs to the window, so it goes away with the window if the condition is never
  // met. The lambda keeps b by reference, so b must outlive the sweep.
  auto* t = new QTimer(b.form.get());
  QObject::connect(t, &QTimer::timeout, b.form.get(), [&b, command, fn, t, times] {
    // The whole log is counted, so commands logged before this helper was called count too.
    if (b.Log().count(command) < times)
      return;
    // Stopped before fn runs so that fn is called only once, even if fn waits and lets the event
    // loop run.
    t->stop();
    t->deleteLater();
    fn();
  });
  t->start(5);
}

// Open/short/load calibration over `points` 1 MHz steps from 1 MHz, through the window's link.
TVNACalibrationData CalibrateVna(Bench& b, int points) {
  TVNACalibrationData cal;
  // A grid of `points` steps whose last index is points - 1, so 30 points give MaxFreqIndex 29.
  cal.SetGrid(1000, points * 1000, 1000);
  auto sweep = [&](const char* dut) {
    // Each standard is switched into the simulator before its sweep, and the same link of the
    // window carries all three.
    b.Dut(dut);
    std::vector<TVNAData> data;
    b.RunJob([&](ILineLink& link) {
      VNASetFreq(link, 1000000);
      // Sweeps MaxFreqIndex + 1 readings in 1 MHz steps from 1 MHz, one for each point of the
      // grid.
      VNASweep(link, b.form->Session().VnaState, 1000000, cal.MaxFreqIndex + 1, {}, data);
      VNAStop(link);
    });
    return data;
  };
  // The standards are read with a 50 ohm reference, in the order open, short, load.
  cal.SetCalibOSL(50, sweep("open"), sweep("short"), sweep("load"));
  return cal;
}

// 3 dB width of a simulated device's transmission, found on a 100 Hz grid.
double ModelWidth3dB(const std::string& dutText, double lo, double hi) {
  const auto dut = sim::ParseDut(dutText, 1);
  std::vector<double> db;
  // The level is the magnitude of the transmission in dB, 20 log10 of the amplitude.
  for (double f = lo; f <= hi; f += 100)
    db.push_back(20 * std::log10(std::abs(dut->Transmission(f))));
  const double peak = *std::max_element(db.begin(), db.end());
  const auto first = std::find_if(db.begin(), db.end(), [&](double v) { return v >= peak - 3; });
  const auto last = std::find_if(db.rbegin(), db.rend(), [&](double v) { return v >= peak - 3; });
  // rend() - last is the index of the last point within 3 dB plus 1, so the width is 100 Hz times
  // (last index - first index). For example, first 3 and last 7 give 400 Hz. Dips inside the band
  // are not looked at.
  return 100.0 * double((db.rend() - last) - (first - db.begin()) - 1);
}

} // namespace

class SweepTest : public QObject {
  Q_OBJECT
private slots:
  void RunSendsSweepCommands_data();
  void RunSendsSweepCommands();
  void RunAndNewCaptionTracksWithPalette();
  void InvalidRangeIsRefused();
  void AfSweepUsesAudioGenerator();
  void ZModeSweepsTwoPasses();
  void ZModeSwitchesBridgeOffWhenPassFails();
  void EngineSweepsFromItsChoicesAlone();
  void DetailsSortsNewPointsIntoCurrentTrack();
  void DetailsOnNarrowSpanSendsNoSweep();
  void RepeatKeepsTrackLimitAndFades();
  void RepeatStopDrainsSweepInProgress();
  void VnaModeDrawsSwrRAndX();
  void VnaRepeatKeepsThreeTracksPerSweep();
  void VnaButtonOpensSpotMeasurement();
  void FilterParametersMeasureBandPass();
  void EscAbortsSweepAndKeepsPoints();
  void BusyGuardRefusesSecondSweep();
  void UnpluggedDeviceEndsSweepWithPortError();
  void CloseDuringSweepAbortsCleanly();
  void CloseDuringRepeatOrSpotWindowEndsCleanly_data();
  void CloseDuringRepeatOrSpotWindowEndsCleanly();
  void DestroyingWindowDuringSweepSwitchesOff();
  void FailedConnectReportsAndNextConnectWorks();
  void TrackListShowsHidesDeletesAndKeepsLast();
};

void SweepTest::RunSendsSweepCommands_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("stop");
  QTest::addColumn<int>("points");
  QTest::addColumn<QString>("sweep");
  // 29,000,000 Hz over 100 points gives a 290,000 Hz step and 101 readings.
  QTest::newRow("1 to 30 MHz, 100 points") << 1000000 << 30000000 << 100 << "r 290000 101";
  // 50 Hz over 100 points would give half a hertz, so the step is 1 Hz and 50 / 1 + 1 = 51
  // readings.
  QTest::newRow("50 Hz span: step 1") << 1000000 << 1000050 << 100 << "r 1 51";
  // 250 / 100 = 2.5 rounds to the even neighbour 2, and the 101 readings then end at 1,000,200
  // instead of 1,000,250.
  QTest::newRow("step to the even neighbour") << 1000000 << 1000250 << 100 << "r 2 101";
}

void SweepTest::RunSendsSweepCommands() {
  QFETCH(int, start);
  QFETCH(QString, sweep);
  Bench b("v3");
  b.Connect();
  TMainForm& f = *b.form;
  f.Session().range_start = start;
  QFETCH(int, stop);
  QFETCH(int, points);
  f.Session().range_stop = stop;
  f.Session().range_points = points;
  const int mark = b.Mark();
  QTest::mouseClick(f.BitBtn3, Qt::LeftButton);
  QVERIFY(b.WaitIdle());
  QVERIFY2(b.errors.isEmpty(), qPrintable(b.errors.join("; ")));
  QCOMPARE(b.Since(mark, "f 0"),
           (QStringList{"v 0", "m0", "n 0", "f " + QString::number(start), sweep, "f 0"}));
  const int count = sweep.section(' ', 2).toInt();
  QCOMPARE(f.GraphM->Curves().Count(), 1);
  QCOMPARE(f.GraphM->Curves()[0]->Count(), count);
  const int step = sweep.section(' ', 1, 1).toInt();
  // The last point lies at start + (count - 1) * step, so the track's X values come from the step
  // that was sent and not from the stop requested.
  QCOMPARE(f.GraphM->Curves()[0]->GetPoint(count - 1).X, double(start + (count - 1) * step));
  QCOMPARE(f.Session().MeasuredData.step, step);
}

void SweepTest::RunAndNewCaptionTracksWithPalette() {
  Bench b("v3");
  b.Connect();
  TMainForm& f = *b.form;
  f.Session().range_points = 20;
  f.Run();
  QVERIFY(b.WaitIdle());
  f.New();
  QVERIFY(b.WaitIdle());
  f.New();
  QVERIFY(b.WaitIdle());
  // Run sweeps into the newest track instead of adding a track, so the count stays 3.
  f.Run(); // into the last track again
  QVERIFY(b.WaitIdle());
  const TCurves& c = f.GraphM->Curves();
  QCOMPARE(c.Count(), 3);
  // Red in the low byte: red, blue (255 * 65536) and dark green (128 * 256) for tracks 0, 1, 2.
  const TColor expected[] = {255, 255 * 65536, 128 * 256};
  for (int i = 0; i < 3; ++i) {
    QCOMPARE(c[i]->Caption(), "Track " + std::to_string(i));
    QCOMPARE(c[i]->Color(), expected[i]);
    QCOMPARE(c[i]->ThickLine(), 3);
    QCOMPARE(c[i]->Count(), 21);
  }
  // The palette has 12 colours and then repeats.
  QCOMPARE(PaletteColor(12), PaletteColor(0));
  QCOMPARE(PaletteColor(11), 255 * 256 + 255 * 65536);
  // Keep last leaves the newest one, Clear none.
  f.KeepLast();
  QCOMPARE(c.Count(), 1);
  QCOMPARE(c[0]->Caption(), std::string("Track 2"));
  f.Clear();
  QCOMPARE(c.Count(), 0);
}

void SweepTest::InvalidRangeIsRefused() {
  Bench b("v3");
  b.Connect();
  // A start equal to its stop passes the range panel but is refused by every sweep and by the
  // repeat button.
  b.form->Session().range_start = b.form->Session().range_stop = 5000000;
  const int mark = b.Mark();
  for (QPushButton* btn : {b.form->BitBtn3, b.form->BitBtn4, b.form->BitBtn5})
    QTest::mouseClick(btn, Qt::LeftButton);
  QTest::mouseClick(b.form->btnStartStop, Qt::LeftButton);
  // Each of the four buttons reports the same error once.
  QCOMPARE(b.errors, QStringList(4, "Invalid frequency range"));
  QCOMPARE(b.form->GraphM->Curves().Count(), 0);
  QVERIFY(!b.form->RepeatRunning());
  // The wait lets queued jobs run; the log must not have grown, so nothing at all was sent.
  QTest::qWait(50);
  QCOMPARE(b.Mark(), mark);
}

void SweepTest::AfSweepUsesAudioGenerator() {
  Bench b("v3");
  b.ConnectCalibrated();
  TMainForm& f = *b.form;
  f.Session().det_mode = mdWide;
  f.Session().WideSrcSin = true;
  f.Session().range_start = 1000;
  f.Session().range_stop = 21000;
  f.Session().range_points = 10;
  const int mark = b.Mark();
  f.New();
  QVERIFY(b.WaitIdle());
  const QStringList log = b.Since(mark, "s 0");
  // In AF mode the audio generator takes the place of "f": "s 1000" sets the start and "l 2000 11"
  // sweeps 20,000 Hz in 10 steps of 2,000.
  const QStringList expected{"v 0", "m2", "n 0", "s 0", "s 1000", "l 2000 11", "s 0"};
  QVERIFY2(log == expected, qPrintable(log.join(" | ")));
  // Levels of a through against the through reference.
  for (const TGraphPoint& p : f.GraphM->Curves()[0]->Points())
    QVERIFY(std::abs(p.Y) < 1.0);
}

void SweepTest::ZModeSweepsTwoPasses() {
  Bench b("xalt", "r:100");
  b.ConnectCalibrated();
  TMainForm& f = *b.form;
  f.cbZMeasure->setChecked(true);
  f.Session().range_start = 1000000;
  f.Session().range_stop = 11000000;
  f.Session().range_points = 10;
  const int mark = b.Mark();
  f.New();
  QVERIFY(b.WaitIdle());
  QVERIFY2(b.errors.isEmpty(), qPrintable(b.errors.join("; ")));
  const QStringList log = b.Since(mark, "f 0");
  // a0: the attenuator box is unchecked. The first pass measures with z0; the second pass sets the
  // start again, switches z1 for |Z|, and sweeps the same 11 readings.
  const QStringList expected{"v 0",          "m0",        "n 0", "a0",           "z0", "f 1000000",
                             "r 1000000 11", "f 1000000", "z1",  "r 1000000 11", "z0", "f 0"};
  QVERIFY2(log == expected, qPrintable(log.join(" | ")));
  const TCurves& c = f.GraphM->Curves();
  QCOMPARE(c.Count(), 2);
  // The |Z| pass draws a second track on the right axis, with the next palette colour.
  QCOMPARE(c[1]->Caption(), std::string("Track 1 |Z|"));
  QCOMPARE(c[1]->Axis(), axRight);
  QCOMPARE(c[1]->Color(), PaletteColor(1));
  QCOMPARE(c[1]->Count(), 11);
  // Run with two tracks sweeps into both again.
  f.Run();
  // Run sweeps into both existing tracks again instead of adding more.
  QVERIFY(b.WaitIdle());
  QCOMPARE(c.Count(), 2);
  QCOMPARE(c[0]->Count(), 11);
}

// The engine needs no window: a graph of its own and the choices as plain values.
void SweepTest::EngineSweepsFromItsChoicesAlone() {
  Bench b("xalt", "r:100");
  b.ConnectCalibrated();
  TSession& s = b.form->Session();
  s.range_start = 1000000;
  s.range_stop = 11000000;
  s.range_points = 10;
  TGraphM graph;
  // The engine reads these through the lambdas at each sweep, so changing them between sweeps
  // changes the next one.
  bool swr = false, z = true, att = true;
  TSweepChoices choices;
  choices.Swr = [&] { return swr; };
  choices.ZMeasure = [&] { return z; };
  choices.Attenuator = [&] { return att; };
  choices.Paused = [] { return false; };
  TSweepEngine engine(s, &graph, choices);
  int finished = 0;
  QObject::connect(&engine, &TSweepEngine::SweepFinished, [&] { ++finished; });
  const int mark = b.Mark();
  engine.New();
  QVERIFY(b.WaitIdle());
  QCOMPARE(finished, 1);
  QVERIFY2(b.errors.isEmpty(), qPrintable(b.errors.join("; ")));
  const QStringList log = b.Since(mark, "f 0");
  // a1 here, where the window gave a0, because the engine takes the attenuator from its own
  // choices.
  const QStringList expected{"v 0",          "m0",        "n 0", "a1",           "z0", "f 1000000",
                             "r 1000000 11", "f 1000000", "z1",  "r 1000000 11", "z0", "f 0"};
  QVERIFY2(log == expected, qPrintable(log.join(" | ")));
  QCOMPARE(graph.Curves().Count(), 2);
  QCOMPARE(graph.Curves()[1]->Caption(), std::string("Track 1 |Z|"));
  // The engine draws only into its own graph and leaves the window's graph empty.
  QCOMPARE(b.form->GraphM->Curves().Count(), 0);
  // SWR drawn from the same sweep: return losses become ratios of at least 1.
  swr = true;
  z = false;
  engine.New();
  QVERIFY(b.WaitIdle());
  // With SWR on and |Z| off, one more track is added for the single pass.
  QCOMPARE(graph.Curves().Count(), 3);
  QCOMPARE(graph.Curves()[2]->Count(), 11);
  for (const TGraphPoint& p : graph.Curves()[2]->Points())
    QVERIFY(p.Y >= 1);
}

void SweepTest::ZModeSwitchesBridgeOffWhenPassFails() {
  // 9600 baud slows the readings enough to abort in the middle of a pass.
  Bench b("xalt", "through", 9600);
  b.ConnectCalibrated();
  TMainForm& f = *b.form;
  f.cbZMeasure->setChecked(true);
  f.Session().range_points = 200;
  // Stop in the middle of the |Z| pass.
  WhenLogged(
      b, "r 145000 201", [&f] { QTimer::singleShot(200, &f, [&f] { f.AbortSweep(); }); }, 2);
  const int mark = b.Mark();
  QTest::mouseClick(f.BitBtn4, Qt::LeftButton);
  QVERIFY(b.WaitIdle());
  const QStringList log = b.Since(mark, "f 0", 10000);
  const int z1 = log.indexOf("z1");
  QVERIFY(z1 > 0);
  // After an abort in the |Z| pass, the bridge is switched off with z0 before the generator goes
  // to 0.
  QCOMPARE(log.mid(z1 + 1), (QStringList{"r 145000 201", "z0", "f 0"}));
  QVERIFY(b.errors.isEmpty()); // the user's own abort is not an error
  QVERIFY(f.GraphM->Curves()[1]->Count() < 201);
  // The first pass finished before the abort, so it keeps all its readings.
  QCOMPARE(f.GraphM->Curves()[0]->Count(), 201);
}

void SweepTest::DetailsSortsNewPointsIntoCurrentTrack() {
  Bench b("v3", "bandpass");
  b.form->show();
  QVERIFY(QTest::qWaitForWindowExposed(b.form.get()));
  b.ConnectCalibrated();
  TMainForm& f = *b.form;
  f.Session().range_points = 50;
  f.New();
  QVERIFY(b.WaitIdle());
  // Zooms the X axis so that the view is a narrower band than the sweep, which Details then
  // measures again.
  f.GraphM->SetScaleX(400);
  f.GraphM->repaint();
  const double lo = f.GraphM->scMinX, hi = f.GraphM->scMaxX;
  QVERIFY(hi - lo < 10e6);
  const int mark = b.Mark();
  QTest::mouseClick(f.BitBtn5, Qt::LeftButton);
  QVERIFY(b.WaitIdle());
  QVERIFY2(b.errors.isEmpty(), qPrintable(b.errors.join("; ")));
  const TCurve& t = *f.GraphM->Curves()[0];
  QCOMPARE(f.GraphM->Curves().Count(), 1);
  // Details adds 51 readings to the 51 already in the track, and keeps the track sorted by
  // frequency.
  QCOMPARE(t.Count(), 51 + 51);
  QVERIFY(SortedByX(t));
  const QStringList log = b.Since(mark);
  QCOMPARE(log.mid(0, 4),
           (QStringList{"v 0", "m0", "n 0", "f " + QString::number(text::RoundHalfEven(lo))}));
  QVERIFY(log.at(4).startsWith("r "));
  QVERIFY(!log.contains("f 0")); // Details leaves the generator where it was
}

void SweepTest::DetailsOnNarrowSpanSendsNoSweep() {
  Bench b("v3");
  b.form->show();
  QVERIFY(QTest::qWaitForWindowExposed(b.form.get()));
  b.Connect();
  TMainForm& f = *b.form;
  f.Session().range_start = 1000000;
  f.Session().range_stop = 1000100;
  f.New();
  QVERIFY(b.WaitIdle());
  f.GraphM->repaint();
  // A 100 Hz span, already swept at the finest step of 1 Hz.
  QCOMPARE(f.GraphM->scMaxX - f.GraphM->scMinX, 100.0);
  const int mark = b.Mark();
  f.Details();
  QVERIFY(b.WaitIdle());
  // Details sends only "v 0" and no sweep, since the view cannot be made finer than 1 Hz steps.
  QCOMPARE(b.Since(mark, "v 0"), QStringList{"v 0"});
  QTest::qWait(50);
  // Checked again after a wait, so that no command comes later either.
  QCOMPARE(b.Log().mid(mark), QStringList{"v 0"});
  QCOMPARE(f.GraphM->Curves()[0]->Count(), 101);
}

void SweepTest::RepeatKeepsTrackLimitAndFades() {
  Bench b("v3", "bandpass");
  b.form->show();
  QVERIFY(QTest::qWaitForWindowExposed(b.form.get()));
  b.ConnectCalibrated();
  TMainForm& f = *b.form;
  f.Session().range_points = 40;
  // Only four tracks are kept; older ones are dropped as new sweeps come in.
  f.Session().track_limit = 4;
  QTest::mouseClick(f.btnStartStop, Qt::LeftButton);
  QVERIFY(f.RepeatRunning());
  QCOMPARE(f.btnStartStop->text(), QString("Stop"));
  QVERIFY(!f.BitBtn1->isEnabled());
  QVERIFY(!f.BitBtn3->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(f.GraphM->Curves().Count() >= 1, 5000);
  f.btnPause->setChecked(true); // no sweeps while paused
  QTest::qWait(300);
  // Once paused, the number of tracks must not change over the next 300 ms.
  const int pausedAt = f.GraphM->Curves().Count();
  QTest::qWait(300);
  QCOMPARE(f.GraphM->Curves().Count(), pausedAt);
  const int mark = b.Mark();
  f.btnPause->setChecked(false);
  // Five sweeps done; stopping inside the sixth leaves it as the newest track.
  QTRY_VERIFY_WITH_TIMEOUT(
      b.Log().mid(mark).filter(QRegularExpression("^r ")).size() >= 6 - pausedAt, 20000);
  QTest::mouseClick(f.btnStartStop, Qt::LeftButton);
  QVERIFY(b.WaitIdle());
  QVERIFY(!f.RepeatRunning());
  QCOMPARE(f.btnStartStop->text(), QString("Start"));
  QVERIFY(b.errors.isEmpty());
  const TCurves& c = f.GraphM->Curves();
  QCOMPARE(c.Count(), 4);
  // The newest track keeps palette colour 0, red in the low byte.
  QCOMPARE(c[3]->Color(), 255);
  int lastPale = 256;
  for (int k = 2; k >= 0; --k) {
    const TColor col = c[k]->Color();
    // Red in the low byte, then green, then blue. Faded tracks are blue with red and green raised
    // equally, and the older the track the higher they go.
    const int r = col & 0xFF, g = (col >> 8) & 0xFF, bl = (col >> 16) & 0xFF;
    QCOMPARE(bl, 255);
    QCOMPARE(r, g);
    QVERIFY(r > 0);
    if (k < 2)
      QVERIFY(r > lastPale); // older tracks are paler
    lastPale = r;
  }
  for (int k = 0; k < 3; ++k)
    QCOMPARE(c[k]->Count(), 41);
}

void SweepTest::RepeatStopDrainsSweepInProgress() {
  Bench b("v3", "through", 9600);
  b.form->show();
  QVERIFY(QTest::qWaitForWindowExposed(b.form.get()));
  b.Connect();
  TMainForm& f = *b.form;
  // 400 points at 9600 baud take long enough to stop in the middle of the first sweep.
  f.Session().range_points = 400;
  // Index 1 of the page control is the page with the repeat mode's Start/Stop button.
  f.PageControl1->setCurrentIndex(1);
  QTest::mouseClick(f.btnStartStop, Qt::LeftButton);
  QVERIFY(f.RepeatRunning());
  // Stop while the first sweep is still streaming its 401 lines.
  QTRY_VERIFY_WITH_TIMEOUT(f.GraphM->Curves().Count() == 1 && f.GraphM->Curves()[0]->Count() > 5,
                           5000);
  // Esc aborts single sweeps only: the repeat run goes on.
  QTest::keyClick(&f, Qt::Key_Escape);
  QTest::qWait(50);
  QVERIFY(f.RepeatRunning());
  // Leaving the repeat page stops the repeat mode and waits for the sweep that is running.
  f.PageControl1->setCurrentIndex(0); // back to "Manual" stops the repeat mode
  QVERIFY(b.WaitIdle());
  QVERIFY(!f.RepeatRunning());
  QCOMPARE(f.btnStartStop->text(), QString("Start"));
  // The sweep is cut short and not run to its 401 readings.
  QVERIFY(f.GraphM->Curves()[0]->Count() < 401);
  const QStringList log = b.Since(0, "f 0");
  // Only the one sweep was started, and the run ended with the generator at 0.
  QCOMPARE(log.filter(QRegularExpression("^r ")).size(), 1);
  QCOMPARE(log.back(), QString("f 0"));
  // Nothing of that sweep is left for the next command.
  f.Session().range_points = 10;
  f.Run();
  QVERIFY(b.WaitIdle());
  QVERIFY(b.errors.isEmpty());
  // The 10-point run must read exactly its own 11 lines; a reading left over from the drained
  // sweep would change that count.
  QCOMPARE(f.GraphM->Curves().Last()->Count(), 11);
}

void SweepTest::VnaModeDrawsSwrRAndX() {
  Bench b("v3-vna", "through");
  b.form->show();
  QVERIFY(QTest::qWaitForWindowExposed(b.form.get()));
  b.Connect();
  TMainForm& f = *b.form;
  // The v3-vna firmware uses the q sweep command.
  QCOMPARE(f.Session().VnaState.UseQSweep, true);
  // The calibration file named in the settings is loaded at connect.
  const QString calFile = b.Path("bridge.cvna");
  CalibrateVna(b, 30).SaveToFile(calFile.toStdString());
  f.Session().CbFileName = calFile;
  // Disconnect and connect again, so that the calibration file set in the session is loaded at the
  // new connect.
  f.ConnectOrDisconnect();
  QVERIFY(b.WaitIdle());
  f.ConnectOrDisconnect();
  QVERIFY(b.WaitIdle());
  // A 30-point calibration has MaxFreqIndex 29.
  QVERIFY(f.Session().CurrentCalibration.MaxFreqIndex == 29);
  b.Dut("r:100");
  QTest::mouseClick(f.btnDetector, Qt::LeftButton);
  f.rbDetVNA->setChecked(true);
  QTest::mouseClick(f.btnDetOK, Qt::LeftButton);
  QCOMPARE(f.Session().det_mode, mdVNA);
  f.Session().range_start = 2000000;
  f.Session().range_stop = 28000000;
  f.Session().range_points = 26;
  const int mark = b.Mark();
  f.New();
  QVERIFY(b.WaitIdle());
  QVERIFY2(b.errors.isEmpty(), qPrintable(b.errors.join("; ")));
  // A VNA sweep has no "f 0" at its end: it sets the start, runs one q sweep of 27 readings in 1
  // MHz steps, and switches off with "o".
  QCOMPARE(b.Since(mark, "o"), (QStringList{"v 0", "f 2000000", "q 1000000 27", "o"}));
  const TCurves& c = f.GraphM->Curves();
  // Each VNA sweep draws three tracks: SWR, then R, then X on the right axis.
  QCOMPARE(c.Count(), 3);
  QCOMPARE(c[1]->Caption(), std::string("Track 1 R"));
  QCOMPARE(c[2]->Caption(), std::string("Track 2 X"));
  QCOMPARE(c[2]->Axis(), axRight);
  QCOMPARE(int(f.Session().MeasuredData.data.size()), 27);
  for (int i = 0; i < 27; ++i) {
    QVERIFY(std::abs(c[1]->GetPoint(i).Y - 100) < 3);
    // A 100 ohm load against 50 ohm gives SWR 100 / 50 = 2, and R must read 100 within 3 ohm.
    QVERIFY(std::abs(c[0]->GetPoint(i).Y - 2) < 0.06);
  }
  // Readout at a point, and beyond the last point the last point's values.
  auto readout = [&](double x) {
    f.UpdateReadout(f.GraphM->GraphPointToPoint({x, 2}));
    return f.lbCurPos->text();
  };
  const QString at = readout(15000000);
  QVERIFY2(at.startsWith("15,000,000Hz   Z = "), qPrintable(at));
  QVERIFY(at.contains("SWR = 2.0"));
  // Zooms out so that the right edge of the view lies beyond the last point, at 28 MHz.
  f.GraphM->SetScaleX(100);
  const QString last = readout(28000000);
  QVERIFY(last.startsWith("28,000,000Hz"));
  // A readout past the last point repeats the last point's values.
  QCOMPARE(readout(f.GraphM->scMaxX), last);
  f.UpdateToolsMenu();
  QVERIFY(!f.miFilterParameters->isEnabled());
  // Marker labels in VNA mode carry no "dB".
  f.GraphM->AddMarker(15000000, 2);
  QCOMPARE(f.MarkerText(0), QString("15,000,000Hz, 2.0"));
}

void SweepTest::VnaRepeatKeepsThreeTracksPerSweep() {
  Bench b("v3-vna", "load");
  b.form->show();
  QVERIFY(QTest::qWaitForWindowExposed(b.form.get()));
  b.Connect();
  TMainForm& f = *b.form;
  // The calibration is placed in the session directly instead of being loaded from a file.
  f.Session().CurrentCalibration = CalibrateVna(b, 30);
  b.Dut("load");
  f.Session().det_mode = mdVNA;
  f.Session().range_points = 20;
  f.Session().track_limit = 10;
  const int mark = b.Mark();
  f.StartRepeat();
  // Six q sweeps make sure that more sweeps ran than the track limit of 10 can hold.
  QTRY_VERIFY_WITH_TIMEOUT(b.Log().mid(mark).filter(QRegularExpression("^q ")).size() >= 6, 20000);
  f.StopRepeat();
  QVERIFY(b.WaitIdle());
  QVERIFY(b.errors.isEmpty());
  const TCurves& c = f.GraphM->Curves();
  // With a limit of 10 the graph keeps 12 tracks, the last four sweeps of three tracks each.
  QCOMPARE(c.Count(), 12);
  // The newest sweep, tracks 9 to 11, keeps palette colours 0 to 2.
  QCOMPARE(c[9]->Color(), PaletteColor(0));
  QCOMPARE(c[10]->Color(), PaletteColor(1));
  QCOMPARE(c[11]->Color(), PaletteColor(2));
  // Older sweeps are lightened: brighter than their palette colour.
  auto lum = [](TColor col) { return (col & 0xFF) + ((col >> 8) & 0xFF) + ((col >> 16) & 0xFF); };
  // lum is the sum of the three bytes; faded tracks are lighter, and the oldest is at least as
  // light as a newer one.
  QVERIFY(lum(c[6]->Color()) > lum(PaletteColor(0)));
  QVERIFY(lum(c[0]->Color()) >= lum(c[6]->Color()));
  // 29 MHz over 20 points gives 1,450,000 Hz; this q sweep sends 20 as its count.
  QCOMPARE(b.Log().mid(mark).filter(QRegularExpression("^q ")).first(), QString("q 1450000 20"));
}

void SweepTest::VnaButtonOpensSpotMeasurement() {
  Bench b("v3-vna", "r:100");
  b.form->show();
  QVERIFY(QTest::qWaitForWindowExposed(b.form.get()));
  b.Connect();
  TMainForm& f = *b.form;
  f.Session().CurrentCalibration = CalibrateVna(b, 30);
  b.Dut("r:100");
  const int mark = b.Mark();
  // The spot window is modal, but the click returns at once, and its "g" readings run through the
  // runner.
  QTest::mouseClick(f.btnVNA, Qt::LeftButton);
  // The window opens without holding the caller; its readings keep the device busy.
  QTRY_VERIFY(b.Log().mid(mark).filter(QRegularExpression("^g \\d+$")).size() > 0);
  // Read before the window is closed: the window is open, the runner is busy, and Run is disabled.
  const bool wasBusy = f.Busy() && !f.BitBtn3->isEnabled();
  QWidget* spot = QApplication::activeModalWidget();
  QVERIFY(spot != nullptr);
  spot->close();
  QVERIFY(b.WaitIdle());
  QVERIFY2(b.errors.isEmpty(), qPrintable(b.errors.join("; ")));
  QVERIFY(wasBusy);
  QVERIFY(!f.Busy());
  // Closing the spot window switches the outputs off with "o".
  QCOMPARE(b.Since(mark, "o").back(), QString("o"));
}

void SweepTest::FilterParametersMeasureBandPass() {
  Bench b("v3", "bandpass:10.7M,300k,5,0,1000");
  b.form->show();
  QVERIFY(QTest::qWaitForWindowExposed(b.form.get()));
  b.ConnectCalibrated();
  TMainForm& f = *b.form;
  f.Session().range_start = 9500000;
  f.Session().range_stop = 11900000;
  // 800 points over 2.4 MHz give 3 kHz steps, fine enough for the 1% check below.
  f.Session().range_points = 800;
  f.New();
  QVERIFY(b.WaitIdle());
  // The repaint sets the view's scale, which the filter report uses for its markers.
  f.GraphM->repaint();
  f.FilterParameters();
  QVERIFY2(b.errors.isEmpty(), qPrintable(b.errors.join("; ")));
  QVERIFY(f.gbStat->isVisible());
  const QStringList lines = f.lbStat->text().split('\n');
  QVERIFY2(lines.at(0).startsWith("3dB BW: "), qPrintable(f.lbStat->text()));
  // mid(8) drops "3dB BW: ", and then the commas and " Hz" are removed: "312,000 Hz" becomes
  // 312000.
  const double bw = lines.at(0).mid(8).remove(',').remove(" Hz").toDouble();
  const double model = ModelWidth3dB("bandpass:10.7M,300k,5,0,1000", 9.5e6, 11.9e6);
  // The measured 3 dB bandwidth must be within 1% of the width found directly from the simulated
  // response.
  QVERIFY2(std::abs(bw - model) < 0.01 * model,
           qPrintable(lines.at(0) + " model " + QString::number(model)));
  QVERIFY(lines.filter("20dB shape factor: 1:").size() == 1);
  // Markers at both 3, 20, 40 and 60 dB edges the view holds.
  QVERIFY(f.GraphM->Markers.size() >= 6);
  // Markers come in pairs, the two edges of one level, so the first two share a Y value.
  QCOMPARE(f.GraphM->Markers[0].Y, f.GraphM->Markers[1].Y);
  QVERIFY(f.MarkerText(0).endsWith("dB"));
  // The statistics box goes away with the next sweep.
  f.Session().range_points = 10;
  f.Run();
  QVERIFY(b.WaitIdle());
  // The next sweep hides the report box.
  QVERIFY(!f.gbStat->isVisible());
}

void SweepTest::EscAbortsSweepAndKeepsPoints() {
  Bench b("v3", "through", 9600);
  b.form->show();
  QVERIFY(QTest::qWaitForWindowExposed(b.form.get()));
  b.Connect();
  TMainForm& f = *b.form;
  f.Session().range_points = 2000;
  bool stopShown = false;
  // 2000 points over 29 MHz give r 14500 2001. Esc is pressed 300 ms after that sweep starts,
  // while the Stop button is shown.
  WhenLogged(b, "r 14500 2001", [&] {
    QTimer::singleShot(300, &f, [&] {
      stopShown = f.btnStop->isVisible();
      QTest::keyClick(&f, Qt::Key_Escape);
    });
  });
  const int mark = b.Mark();
  QTest::mouseClick(f.BitBtn4, Qt::LeftButton);
  QVERIFY(b.WaitIdle());
  QVERIFY(b.errors.isEmpty());
  QVERIFY(stopShown);
  const int kept = f.GraphM->Curves()[0]->Count();
  // The readings already measured stay in the track: more than 3 and fewer than all 2001.
  QVERIFY(kept > 3 && kept < 2001);
  // The aborted sweep still ends with the generator at 0.
  QCOMPARE(b.Since(mark, "f 0").back(), QString("f 0"));
  QVERIFY(!f.btnStop->isVisible());
  QVERIFY(f.BitBtn3->isEnabled());
  // The next sweep starts clean.
  f.Session().range_points = 10;
  f.Run();
  QVERIFY(b.WaitIdle());
  QCOMPARE(f.GraphM->Curves()[0]->Count(), 11);
  QVERIFY(b.errors.isEmpty());
}

void SweepTest::BusyGuardRefusesSecondSweep() {
  Bench b("v3", "through", 9600);
  b.Connect();
  TMainForm& f = *b.form;
  f.Session().range_points = 300;
  bool checked = false;
  // 29,000,000 / 300 = 96,666.7, sent as 96667. The checks run while that sweep is in progress.
  WhenLogged(b, "r 96667 301", [&] {
    QVERIFY(f.Busy());
    for (QWidget* w : std::initializer_list<QWidget*>{f.BitBtn1, f.BitBtn3, f.BitBtn4, f.BitBtn5,
                                                      f.btnStartStop, f.btnDetector, f.btnClear})
      QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    // Each of these calls is ignored while busy: no second track, no extra sweep, no repeat, and
    // no disconnect.
    f.Run();
    f.New();
    f.StartRepeat();
    f.ConnectOrDisconnect();
    checked = true;
  });
  f.New();
  QVERIFY(b.WaitIdle());
  QVERIFY(checked);
  QVERIFY(b.errors.isEmpty());
  QCOMPARE(f.GraphM->Curves().Count(), 1);
  QCOMPARE(f.GraphM->Curves()[0]->Count(), 301);
  // Only one r command in the whole log: the calls made while busy sent nothing.
  QCOMPARE(b.Log().filter(QRegularExpression("^r ")).size(), 1);
  QVERIFY(f.IsConnected());
}

void SweepTest::UnpluggedDeviceEndsSweepWithPortError() {
  // The device goes away after the identification, the limit query and 40 readings.
  Bench b("v3", "through", 38400, 42);
  b.Connect();
  TMainForm& f = *b.form;
  f.Session().range_points = 1000;
  QElapsedTimer t;
  t.start();
  QTest::mouseClick(f.BitBtn4, Qt::LeftButton);
  QVERIFY(b.WaitIdle());
  // Once the device is gone the sweep ends at once with an error, instead of waiting for each of
  // the 960 readings that will not come.
  QVERIFY(t.elapsed() < 4000); // not one line time-out per missing reading
  QVERIFY2(b.errors.size() == 1, qPrintable(b.errors.join("; ")));
  QVERIFY(!b.errors[0].isEmpty());
  // The points measured are kept, also in the default track file (the last line or two may
  // be cut off with the port).
  const int kept = f.GraphM->Curves()[0]->Count();
  // 35 to 40 points kept, since the last line or two may be lost as the port closes.
  QVERIFY2(kept >= 35 && kept <= 40, qPrintable(QString::number(kept)));
  TMainForm again(b.Path("wavelark"));
  // The default track file is written after the failed sweep too, with the same points.
  QCOMPARE(again.GraphM->Curves()[0]->Count(), kept);
  // The port can still be closed.
  QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
  QVERIFY(b.WaitIdle());
  QVERIFY(!f.IsConnected());
  QCOMPARE(f.BitBtn1->text(), QString("Open"));
}

void SweepTest::CloseDuringSweepAbortsCleanly() {
  Bench b("v3", "through", 9600);
  b.form->show();
  QVERIFY(QTest::qWaitForWindowExposed(b.form.get()));
  b.Connect();
  TMainForm& f = *b.form;
  f.Session().range_points = 2000;
  // Close once the sweep has measured something, however slowly this machine runs.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&f, &closer] {
    if (f.GraphM->Curves().Count() > 0 && f.GraphM->Curves()[0]->Count() > 0) {
      closer.stop();
      f.close();
    }
  });
  closer.start(5);
  QTest::mouseClick(f.BitBtn4, Qt::LeftButton);
  QVERIFY(b.WaitIdle());
  QTRY_VERIFY(!f.isVisible());
  QVERIFY(b.errors.isEmpty());
  QVERIFY(!f.IsConnected());
  const QStringList log = b.Since(0, "o");
  // Closing during a sweep aborts it, sets the generator to 0, switches off with v 0 and o, and
  // then closes the port.
  QCOMPARE(log.mid(log.size() - 3), (QStringList{"f 0", "v 0", "o"}));
  TMainForm again(b.Path("wavelark"));
  QCOMPARE(again.GraphM->Curves().Count(), 1);
  // The default track file keeps what was measured before the close.
  QVERIFY(again.GraphM->Curves()[0]->Count() > 0);
}

void SweepTest::CloseDuringRepeatOrSpotWindowEndsCleanly_data() {
  QTest::addColumn<bool>("spot");
  QTest::addColumn<QStringList>("lastCommands");
  // The repeat run's round reads out and the outputs go off before the port closes.
  QTest::newRow("repeat run") << false << QStringList{"f 0", "v 0", "o"};
  QTest::newRow("spot window") << true << QStringList{"v 0", "o"};
}

void SweepTest::CloseDuringRepeatOrSpotWindowEndsCleanly() {
  QFETCH(bool, spot);
  QFETCH(QStringList, lastCommands);
  Bench b(spot ? "v3-vna" : "v3", "r:100", 9600);
  b.form->show();
  QVERIFY(QTest::qWaitForWindowExposed(b.form.get()));
  b.Connect();
  TMainForm& f = *b.form;
  f.Session().range_points = 400;
  bool closedWhileOpen = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    const bool spotOpen = QApplication::activeModalWidget() != nullptr;
    const bool measuring = f.GraphM->Curves().Count() > 0 && f.GraphM->Curves()[0]->Count() > 0;
    // The spot case waits until the modal window is open and has sent a "g" reading. The repeat
    // case waits for the first measured point.
    if (spot ? spotOpen && b.Log().filter(QRegularExpression("^g ")).size() > 0 : measuring) {
      closer.stop();
      // Recorded at the moment of the close, to prove that the close came during the repeat run or
      // the spot reading and not after it.
      closedWhileOpen = spot ? f.Busy() : f.RepeatRunning();
      f.close();
    }
  });
  closer.start(5);
  if (spot)
    QTest::mouseClick(f.btnVNA, Qt::LeftButton); // modal: returns once the window is closed
  else
    QTest::mouseClick(f.btnStartStop, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!f.isVisible(), 20000);
  QVERIFY(closedWhileOpen);
  QVERIFY2(b.errors.isEmpty(), qPrintable(b.errors.join("; ")));
  QVERIFY(!f.IsConnected());
  const QStringList log = b.Since(0, "o");
  QCOMPARE(log.mid(log.size() - lastCommands.size()), lastCommands);
}

void SweepTest::DestroyingWindowDuringSweepSwitchesOff() {
  Bench b("v3", "through", 9600);
  b.Connect();
  TMainForm& f = *b.form;
  f.Session().range_points = 2000;
  QTest::mouseClick(f.BitBtn4, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(f.GraphM->Curves()[0]->Count() > 0, 10000);
  // No hang and no completion into the window that is gone; the sweep still switches off
  // (the device reads "f 0" once it has sent the rest of its sweep).
  b.form.reset();
  // Waits up to 30 s, because at 9600 baud the device sends the rest of its 2001 readings before
  // it reads "f 0".
  QCOMPARE(b.Since(0, "f 0", 30000).back(), QString("f 0"));
  QCOMPARE(b.Log().filter(QRegularExpression("^r ")).size(), 1);
}

void SweepTest::FailedConnectReportsAndNextConnectWorks() {
  Bench b("v3");
  TMainForm& f = *b.form;
  // A path in the test directory that does not exist, so opening it fails.
  f.SetPortName(b.Path("no-such-port"));
  QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
  QVERIFY(b.WaitIdle());
  QCOMPARE(b.errors.size(), 1);
  QVERIFY2(b.errors[0].startsWith("Cannot open"), qPrintable(b.errors[0]));
  QVERIFY(!f.IsConnected());
  QCOMPARE(f.BitBtn1->text(), QString("Open"));
  // After a failed open, the open button and the port selector are enabled again.
  QVERIFY(f.BitBtn1->isEnabled() && f.ComComboBox1->isEnabled());
  // The runner takes the next job: connect to the device and sweep.
  b.errors.clear();
  f.SetPortName(QString::fromStdString(b.sim->DevicePath()));
  // Connecting again on the same window must work, so the failed job left no state behind in the
  // runner.
  b.Connect();
  f.Session().range_points = 10;
  QTest::mouseClick(f.BitBtn3, Qt::LeftButton);
  QVERIFY(b.WaitIdle());
  QVERIFY(b.errors.isEmpty());
  QCOMPARE(f.GraphM->Curves()[0]->Count(), 11);
}

void SweepTest::TrackListShowsHidesDeletesAndKeepsLast() {
  Bench b("v3");
  b.Connect();
  TMainForm& f = *b.form;
  f.Session().range_points = 5;
  for (int i = 0; i < 5; ++i) {
    f.New();
    QVERIFY(b.WaitIdle());
  }
  TfrmTracks& w = *f.frmTracks;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QAbstractItemModel* m = w.VST->model();
  QCOMPARE(m->rowCount(), 5);
  // Column 2 holds the caption, column 1 the colour, and column 0 the check box and index.
  QCOMPARE(m->index(2, 2).data().toString(), QString("Track 2"));
  // Track 1 is palette colour 1, blue, shown as the background of its colour cell.
  QCOMPARE(m->index(1, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 0, 255));
  // Unticking hides the track, ticking shows it again.
  QVERIFY(m->setData(m->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
  QVERIFY(!f.GraphM->Curves()[1]->Visible());
  QVERIFY(m->setData(m->index(1, 0), Qt::Checked, Qt::CheckStateRole));
  QVERIFY(f.GraphM->Curves()[1]->Visible());
  // Renaming changes the track's caption (and so the track file).
  QVERIFY(m->setData(m->index(2, 2), "reference", Qt::EditRole));
  QCOMPARE(f.GraphM->Curves()[2]->Caption(), std::string("reference"));
  // The colour cell cannot be edited in place.
  QVERIFY(!(m->flags(m->index(2, 1)) & Qt::ItemIsEditable));
  // Delete acts on the row under the menu position, not the selected row.
  w.VST->selectRow(0);
  // Row 0 is selected, but the menu opens over row 3, so row 3 ("Track 3") is deleted and "Track
  // 4" moves to index 3.
  w.PopupAt(w.VST->visualRect(m->index(3, 2)).center());
  QVERIFY(w.miDelete->isEnabled());
  w.miDelete->trigger();
  QCOMPARE(f.GraphM->Curves().Count(), 4);
  QCOMPARE(f.GraphM->Curves()[3]->Caption(), std::string("Track 4"));
  w.PopupAt(QPoint(5, w.VST->viewport()->height() - 2));
  // Below the last row there is no track, so Delete is disabled.
  QVERIFY(!w.miDelete->isEnabled());
  w.Keeplast1->trigger();
  QCOMPARE(m->rowCount(), 1);
  QCOMPARE(m->index(0, 2).data().toString(), QString("Track 4"));
  // After Keep last the remaining track is numbered 0 again.
  QCOMPARE(m->index(0, 0).data().toString(), QString("0"));
  w.Clear1->trigger();
  QCOMPARE(m->rowCount(), 0);
}

QTEST_MAIN(SweepTest)
#include "sweep_test.moc"
