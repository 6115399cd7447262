// The main window against the simulated analyser: settings, identification, the range panel
// and digit editor, sweeps checked against the simulator's true impedances, shading, markers,
// files, the busy guard, aborts, a device that goes away, and the Setup window.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "demopanel.h"
#include "graphm.h"
#include "calwizard.h"
#include "harness.h"
#include "sim/dut.h"
#include "simports.h"
#include "simports.h"
#include "text/numtext.h"
#include "vna/vnautils.h"

using namespace rf;
using namespace rf::ohmfinch;
using rf::test::Session;
using rf::test::SessionOptions;

namespace {

// Whole-line match only: "f 1000000" does not match inside a longer command.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Sets the range through the range panel; returns the errors it raised.
QStringList SetRange(Session& s, const QString& start, const QString& stop, const QString& points) {
  // Errors raised before the call are left out: only the slice from this count on is returned.
  const int before = s.errors.size();
  // btnFreqRange is pressed only when the panel is hidden.
  if (!s.Find<QGroupBox>("gbFreqRange")->isVisible())
    s.Click("btnFreqRange");
  s.Find<QLineEdit>("edStartFreq")->setText(start);
  s.Find<QLineEdit>("edStopFreq")->setText(stop);
  s.Find<QLineEdit>("edPoints")->setText(points);
  s.Click("btnFreqRangeOK");
  return s.errors.mid(before);
}

// A record whose points have the given resistances, 1 MHz apart from 1 MHz.
TMeasuredData Resistances(const std::vector<double>& r) {
  TMeasuredData d;
  d.range_start = 1000000;
  d.step = 1000000;
  d.range_points = static_cast<int32_t>(r.size());
  // Four resistances give points at 1, 2, 3 and 4 MHz: range_stop = 1e6 + 3·1e6.
  d.range_stop = d.range_start + (d.range_points - 1) * d.step;
  for (double v : r)
    d.data.push_back({v, 0});
  return d;
}

} // namespace

class MainFormTest : public QObject {
  Q_OBJECT
private slots:
  void startupReadsSettingsWithDefaults();
  void badCalibrationFilesChangeNothing();
  void viewToRangeTakesVisibleSpan();
  void kivArgumentIsCaseSensitive_data();
  void kivArgumentIsCaseSensitive();
  void sweepLetterFollowsIdentification_data();
  void sweepLetterFollowsIdentification();
  void windowFitsSmallScreen_data();
  void windowFitsSmallScreen();
  void rangePanelChecksAgainstCalibration_data();
  void rangePanelChecksAgainstCalibration();
  void digitEditorStopsAtCalibrationLimits();
  void uncheckingAllCurvesRechecksThem();
  void sweepMatchesTrueImpedance_data();
  void sweepMatchesTrueImpedance();
  void oddStepIsRoundedToWholeHertz();
  void sameRangeUpdatesPointsInPlace();
  void swrShadingRegions_data();
  void swrShadingRegions();
  void readoutUnderThePointer_data();
  void readoutUnderThePointer();
  void doubleClickTogglesMarkers();
  void loadSetsRangeAndFailedLoadKeepsSweep();
  void touchstoneThroughTheWindow();
  void busyGuardAndEscAbort();
  void closingDuringSweepStopsIt();
  void closingWithSpotWindowOpenStopsIt();
  void destroyingDuringSweepEndsTheJob();
  void unpluggedDeviceEndsSweepAtOnce();
  void setupWindowValuesAndCrystal();
  void saveImageAsJpegOrPng();
  void newCalibrationThroughTheWizard_data();
  void newCalibrationThroughTheWizard();
  void openFailureLeavesWindowClosed_data();
  void openFailureLeavesWindowClosed();
  void measureWindowNeedsCalibrationAndStopsDevice();
  void demoConnectsToSimulatorAndSwitchesLoad();
  void demoCalibratedByHandWhileTheWizardIsOpen();
};

void MainFormTest::startupReadsSettingsWithDefaults() {
  SessionOptions o;
  o.connect = false;
  // "abc" is not a number, so SystemZ0 falls back to 50. range_stop and range_points are absent
  // and take 30000 and 100. R_vis=0 and SWRLimit=0 leave those boxes unchecked.
  o.iniLines = {"[Settings]", "SystemZ0=abc", "MaxSWRLimit=5.5",  "range_start=2000",
                "R_vis=0",    "SWRLimit=0",   "port=/dev/ttyUSB7"};
  Session s(o);
  QCOMPARE(s.Form().Impedance().SystemZ0, 50.0);
  QCOMPARE(s.Form().Impedance().MaxSWRLimit, 5.5);
  QCOMPARE(s.Form().Session().range_start, 2000);
  QCOMPARE(s.Form().Session().range_stop, 30000);
  QCOMPARE(s.Form().Session().range_points, 100);
  QVERIFY(!s.Find<QCheckBox>("cbRVal")->isChecked());
  QVERIFY(s.Find<QCheckBox>("cbXVal")->isChecked());
  QVERIFY(!s.Find<QCheckBox>("cbSWRLimit")->isChecked());
  QCOMPARE(s.Find<QComboBox>("ComComboBox1")->currentText(), QString("/dev/ttyUSB7"));
  QCOMPARE(s.Find<QPushButton>("btnCalib")->text(), QString("Calibration: <NONE>"));
  QCOMPARE(s.Find<QPushButton>("btnFreqRange")->text(), QString("2,000 - 30,000 kHz"));
  // Without a connection Run and Setup stay disabled.
  QVERIFY(!s.Find<QPushButton>("btnRun")->isEnabled());
  QVERIFY(!s.Find<QPushButton>("btnSetup")->isEnabled());
  QCOMPARE(s.Form().Graph()->Hilite1.size(), size_t(9)); // no band file: the built-in bands
  QCOMPARE(s.Form().windowTitle(), QString("Tavrin Ohmfinch"));
}

void MainFormTest::badCalibrationFilesChangeNothing() {
  QTemporaryDir dir;
  QFile bad(dir.filePath("bad.cvna"));
  QVERIFY(bad.open(QIODevice::WriteOnly));
  // FreqMin, FreqMax and FreqStep are readable, but the CalibB line does not make a valid
  // calibration.
  bad.write("FreqMin=1000\r\nFreqMax=1500\r\nFreqStep=100\r\nCalibB=1/1\r\n");
  bad.close();
  SessionOptions o;
  o.iniLines = {"[Settings]", "CbFileName=" + dir.filePath("bad.cvna")};
  Session s(o);
  // The start-up error comes after the window is built, hence the polling compare.
  QTRY_COMPARE(s.errors, QStringList{"Invalid calibration file"});
  // The rest of the start-up still ran: captions, range.
  QCOMPARE(s.Find<QPushButton>("btnCalib")->text(), QString("Calibration: bad"));
  QCOMPARE(s.Find<QPushButton>("btnFreqRange")->text(), QString("1,000 - 30,000 kHz"));

  s.Calibrate(1000, 20000, 1000);
  const TVNACalibrationData good = s.Form().CurrentCalibration();
  const QString goodName = s.Form().CbFileName();
  // Reopening the bad file after a good calibration adds a second error and must keep the good
  // calibration, its file name and the range it set.
  s.fileAnswers << dir.filePath("bad.cvna");
  s.Form().findChild<QAction*>("Open1")->trigger();
  QCOMPARE(s.errors.size(), 2);
  QCOMPARE(s.Form().CbFileName(), goodName);
  QVERIFY(s.Form().CurrentCalibration() == good);
  QCOMPARE(s.Form().Session().range_stop, 20000); // lowered to the good calibration's FreqMax
}

void MainFormTest::viewToRangeTakesVisibleSpan() {
  SessionOptions o;
  o.connect = false;
  Session s(o);
  s.Form().Data() = Resistances({50, 100, 150, 75});
  s.Form().ShowMeasuredData();
  TGraphM* g = s.Form().Graph();
  g->scMinX = 1234567.5;
  // Hz become kHz on the range panel: 1234567.5 Hz is 1234.5675 kHz and rounds to 1235, while
  // 3000500 Hz is exactly 3000.5 kHz and goes to the even 3000.
  g->scMaxX = 3000500.0; // halves go to the even kHz
  s.Click("BitBtn2");
  QCOMPARE(s.Form().Session().range_start, 1235);
  QCOMPARE(s.Form().Session().range_stop, 3000);
  QCOMPARE(s.Find<QPushButton>("btnFreqRange")->text(), QString("1,235 - 3,000 kHz"));
}

void MainFormTest::kivArgumentIsCaseSensitive_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("baud");
  // Only a first argument of exactly lower-case "kiv" gives 9600. Upper case, no argument, or
  // "kiv" in second place all keep 115200.
  QTest::newRow("kiv") << QStringList{"kiv"} << 9600;
  QTest::newRow("KIV") << QStringList{"KIV"} << 115200;
  QTest::newRow("none") << QStringList{} << 115200;
  QTest::newRow("second") << QStringList{"--demo", "kiv"} << 115200;
}

void MainFormTest::kivArgumentIsCaseSensitive() {
  QFETCH(QStringList, args);
  QFETCH(int, baud);
  TOhmfinchOptions o = TOhmfinchOptions::FromArguments(args);
  o.demo = false;
  // The settings go to a file in the temporary folder. Demo mode is turned off whatever the
  // arguments say.
  o.settingsPath = QDir::temp().filePath("ohmfinch_kiv_test.ini");
  TMainForm form(o);
  QCOMPARE(form.Baud(), baud);
}

void MainFormTest::sweepLetterFollowsIdentification_data() {
  QTest::addColumn<QString>("port");
  QTest::addColumn<QString>("letter");
  QTest::newRow("plain") << "vna"
                         << "q";
  QTest::newRow("ohmfs") << "vna/ohmfs"
                         << "r";
}

void MainFormTest::sweepLetterFollowsIdentification() {
  QFETCH(QString, port);
  QFETCH(QString, letter);
  SessionOptions o;
  o.simPort = port.toStdString();
  Session s(o);
  QVERIFY(s.errors.isEmpty());
  QCOMPARE(s.Find<QPushButton>("btnOpenClose")->text(), QString("Close"));
  QCOMPARE(s.Form().windowTitle(),
           "Tavrin Ohmfinch [Firmware " + QString::fromStdString(s.Sim().Identification()) + "]");
  s.Calibrate(1000, 10000, 1000);
  // 1000..10000 kHz in 9 intervals gives a 1000 kHz step. The sweep command therefore reads
  // "<letter> 1000000 10": a step of 1000000 Hz over 10 points.
  QCOMPARE(SetRange(s, "1000", "10000", "9"), QStringList());
  const size_t mark = s.Log().size();
  s.Click("btnRun");
  const auto log = s.LogFrom(mark);
  QVERIFY(Contains(log, "f 1000000"));
  QVERIFY(Contains(log, (letter + " 1000000 10").toStdString()));
  // The closing "o" may reach the simulator after the click has returned, hence the polling
  // compare.
  QTRY_COMPARE(s.LogFrom(mark).back(), std::string("o"));
}

void MainFormTest::windowFitsSmallScreen_data() {
  // The same two simulator identities as the sweep-letter test.
  sweepLetterFollowsIdentification_data();
}

// The window fits a 1366 x 768 screen before and after connecting to each simulated model.
void MainFormTest::windowFitsSmallScreen() {
  QFETCH(QString, port);
  SessionOptions o;
  o.simPort = port.toStdString();
  o.connect = false;
  Session s(o);
  TMainForm& f = s.Form();
  auto check = [&](const char* when) {
    // The layouts' pending size requests, each of which may post one to the layout above.
    for (int k = 0; k < 8; ++k)
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QString at = port + ", " + when + ": " + QString::number(f.width()) + " x " +
                       QString::number(f.height()) + ", minimum " +
                       QString::number(f.minimumSizeHint().width()) + " x " +
                       QString::number(f.minimumSizeHint().height());
    // Both the minimum size the layouts ask for and the window's actual size must fit. The message
    // records both, and qInfo prints it even when the check passes.
    QVERIFY2(f.minimumSizeHint().width() <= 1366 && f.minimumSizeHint().height() <= 768,
             qPrintable(at));
    QVERIFY2(f.width() <= 1366 && f.height() <= 768, qPrintable(at));
    qInfo("%s", qPrintable(at));
  };
  check("before connecting");
  s.Find<QComboBox>("ComComboBox1")->setCurrentText(QString::fromStdString(s.Sim().DevicePath()));
  s.Click("btnOpenClose");
  QCOMPARE(s.Find<QPushButton>("btnOpenClose")->text(), QString("Close"));
  check("connected");
  // A calibration with a long file name: its caption is shortened, the tooltip names it.
  s.Calibrate(1000, 30000, 1000);
  const QString longName = "antenna-40m-dipole-after-rain-measured-at-the-feed-point";
  // The same calibration is copied under a long name, so only the caption differs.
  QVERIFY(QFile::copy(s.Path("test.cvna"), s.Path(longName + ".cvna")));
  s.fileAnswers << s.Path(longName + ".cvna");
  s.Form().findChild<QAction*>("Open1")->trigger();
  QCOMPARE(s.errors, QStringList());
  // The caption keeps the start and end of the name around an ellipsis character. The full name
  // leads the tooltip.
  QCOMPARE(s.Find<QPushButton>("btnCalib")->text(),
           QString("Calibration: antenna") + QChar(0x2026) + "ed-point");
  QVERIFY(s.Find<QPushButton>("btnCalib")->toolTip().startsWith(longName + "\nRange "));
  check("long calibration name");
}

void MainFormTest::rangePanelChecksAgainstCalibration_data() {
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("stop");
  QTest::addColumn<QString>("points");
  QTest::addColumn<QString>("error");
  // The calibration below covers 1000..40000 kHz. The rows fall inside it, reach past it at either
  // end, run backwards, have zero points, or are not a number. One point over the whole range is
  // accepted.
  QTest::newRow("accepted") << "1000"
                            << "30000"
                            << "100"
                            << "";
  QTest::newRow("whole range") << "1000"
                               << "40000"
                               << "1"
                               << "";
  QTest::newRow("stop above") << "1000"
                              << "45000"
                              << "100"
                              << "Invalid stop freq";
  QTest::newRow("start below") << "999"
                               << "30000"
                               << "100"
                               << "Invalid start freq";
  QTest::newRow("reversed") << "20000"
                            << "10000"
                            << "100"
                            << "Invalid start/stop freq";
  QTest::newRow("no points") << "1000"
                             << "30000"
                             << "0"
                             << "Invalid points count";
  QTest::newRow("not a number") << "1k"
                                << "30000"
                                << "100"
                                << "'1k' is not a valid integer value";
}

void MainFormTest::rangePanelChecksAgainstCalibration() {
  QFETCH(QString, start);
  QFETCH(QString, stop);
  QFETCH(QString, points);
  QFETCH(QString, error);
  Session s;
  s.Calibrate(1000, 40000, 1000);
  // A preset 2000..3000 kHz range makes a rejected entry recognisable as unchanged.
  s.Form().Session().range_start = 2000;
  s.Form().Session().range_stop = 3000;
  const QStringList errors = SetRange(s, start, stop, points);
  if (error.isEmpty()) {
    QCOMPARE(errors, QStringList());
    QCOMPARE(s.Form().Session().range_start, start.toInt());
    QCOMPARE(s.Form().Session().range_stop, stop.toInt());
    QCOMPARE(s.Form().Session().range_points, points.toInt());
    QVERIFY(!s.Find<QGroupBox>("gbFreqRange")->isVisible());
    // An accepted range is also written to the settings file.
    text::IniFile ini(s.Path("ohmfinch.ini").toStdString());
    QCOMPARE(ini.ReadInteger("Settings", "range_stop", 0), stop.toInt());
  } else {
    QCOMPARE(errors, QStringList{error});
    QCOMPARE(s.Form().Session().range_start, 2000); // unchanged, the panel stays open
    QCOMPARE(s.Form().Session().range_stop, 3000);
    QVERIFY(s.Find<QGroupBox>("gbFreqRange")->isVisible());
  }
}

void MainFormTest::digitEditorStopsAtCalibrationLimits() {
  Session s;
  s.Calibrate(1000, 40000, 1000);
  s.Click("btnFreqRange");
  auto* edit = s.Find<QLineEdit>("edStartFreq");
  edit->setText("1000");
  edit->setFocus();
  QTRY_VERIFY(s.Find<QWidget>("pnFreqEdit")->isVisible());
  auto* label = s.Find<QLabel>("lbFreqEdit");
  // The editor shows kHz as MHz with three decimals and leading zeros: 1000 kHz is "001.000".
  QCOMPARE(label->text(), QString("001.000"));
  const int w = label->fontMetrics().horizontalAdvance('0');
  auto wheel = [&](int pos, int dy) {
    // Each character is assumed to be one '0' wide, so character pos has its centre at pos·w +
    // w/2. Positions 0..2 are the 100, 10 and 1 MHz digits, 3 is the point, and 4 is the 100 kHz
    // digit.
    QWheelEvent e(QPointF(pos * w + w / 2, label->height() / 2), label->mapToGlobal(QPointF()),
                  QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(label, &e);
  };
  wheel(2, -120); // the 1000 digit backward at FreqMin stays
  QCOMPARE(edit->text(), QString("1000"));
  wheel(4, 120); // the 100 digit forward
  QCOMPARE(label->text(), QString("001.100"));
  QCOMPARE(edit->text(), QString("1100"));
  wheel(3, 120); // the point does nothing
  QCOMPARE(edit->text(), QString("1100"));
  wheel(1, 120);
  wheel(1, 120);
  wheel(1, 120);
  // From 1100 the 10 MHz digit steps to 11100, 21100 and 31100. The fourth step would give 41100,
  // and the value is held at FreqMax, 40000.
  wheel(1, 120); // 41100 is above FreqMax
  QCOMPARE(edit->text(), QString("40000"));
  edit->setText("1050");
  // Losing and regaining focus reloads the editor from the text just set.
  edit->clearFocus();
  edit->setFocus();
  // 1050 minus 100 kHz would be 950, below FreqMin, so the value is held at 1000.
  wheel(4, -120); // 950 would be below FreqMin
  QCOMPARE(edit->text(), QString("1000"));
  edit->setText("12345");
  edit->clearFocus();
  edit->setFocus();
  // In "012.345" the 100 kHz digit is '3'. A double click there clears the digits below it: 12345
  // becomes 12300.
  QTest::mouseDClick(label, Qt::LeftButton, {}, QPoint(4 * w + w / 2, label->height() / 2));
  QCOMPARE(edit->text(), QString("12300"));
  edit->clearFocus();
  // Leaving the field hides the digit editor again.
  QTRY_VERIFY(!s.Find<QWidget>("pnFreqEdit")->isVisible());
}

void MainFormTest::uncheckingAllCurvesRechecksThem() {
  SessionOptions o;
  o.connect = false;
  Session s(o);
  QTest::mouseClick(s.Find<QCheckBox>("cbSWR"), Qt::LeftButton);
  QTest::mouseClick(s.Find<QCheckBox>("cbRVal"), Qt::LeftButton);
  // Curves 0, 1 and 2 are SWR, R and X. With SWR and R unchecked, X alone is still shown.
  QVERIFY(!s.Form().Graph()->Curves()[1]->Visible());
  QVERIFY(s.Form().Graph()->Curves()[2]->Visible());
  // Unchecking the last visible curve turns all three back on, and R_vis is written back as "1".
  QTest::mouseClick(s.Find<QCheckBox>("cbXVal"), Qt::LeftButton);
  for (const char* name : {"cbSWR", "cbRVal", "cbXVal"})
    QVERIFY2(s.Find<QCheckBox>(name)->isChecked(), name);
  for (int c = 0; c < 3; ++c)
    QVERIFY(s.Form().Graph()->Curves()[c]->Visible());
  text::IniFile ini(s.Path("ohmfinch.ini").toStdString());
  QCOMPARE(ini.ReadString("Settings", "R_vis", ""), std::string("1"));
}

void MainFormTest::sweepMatchesTrueImpedance_data() {
  QTest::addColumn<QString>("dut");
  QTest::newRow("antenna") << "rlc:50,1u,400p"; // resonant near 8 MHz, |Z| up to 400 ohm
  QTest::newRow("200 ohm") << "r:200";
}

void MainFormTest::sweepMatchesTrueImpedance() {
  QFETCH(QString, dut);
  Session s;
  s.Calibrate(1000, 60000, 100);
  s.Sim().Control("dut " + dut.toStdString());
  // Set directly on the window's settings, with no dialog. Only the SWR curve depends on it.
  s.Form().Impedance().SystemZ0 = 75; // the SWR curve is against the reference impedance
  // 1000..60000 kHz in 118 intervals is a 500 kHz step: d.step 500000 Hz and 119 points.
  QCOMPARE(SetRange(s, "1000", "60000", "118"), QStringList());
  s.Click("btnRun");
  QCOMPARE(s.errors, QStringList());

  const auto model = sim::ParseDut(dut.toStdString(), 1);
  const TMeasuredData& d = s.Form().Data();
  QCOMPARE(d.step, 500000);
  QCOMPARE(int(d.data.size()), 119);
  const TCurves& curves = s.Form().Graph()->Curves();
  for (int c = 0; c < 3; ++c)
    QCOMPARE(curves[c]->Count(), 119);
  for (int i = 0; i < 119; ++i) {
    const double f = 1e6 + i * 500000.0;

    const auto zt = model->Impedance(f);
    // Each R and X reading must lie within 1 % of the model's |Z| at that frequency.
    const double tol = 0.01 * std::abs(zt);
    const TGraphPoint r = curves[1]->GetPoint(i), x = curves[2]->GetPoint(i);
    QCOMPARE(r.X, f);
    QVERIFY2(std::abs(r.Y - zt.real()) <= tol,
             qPrintable(QString("R at %1: %2 vs %3").arg(f).arg(r.Y).arg(zt.real())));
    QVERIFY2(std::abs(x.Y - zt.imag()) <= tol,
             qPrintable(QString("X at %1: %2 vs %3").arg(f).arg(x.Y).arg(zt.imag())));
    // The SWR curve must equal the SWR recomputed from the same point against 75 ohm.
    QCOMPARE(curves[0]->GetPoint(i).Y, CalcSWRZ0(d.data[i], 75, 10));
  }
}

void MainFormTest::oddStepIsRoundedToWholeHertz() {
  Session s;
  s.Calibrate(1000, 2000, 100);
  // 1 kHz in 3 intervals is 333.33 Hz. The step goes out as a whole 333 Hz over 4 points, so point
  // 3 sits at 1000000 + 3·333 = 1000999 Hz, not at 1001000.
  QCOMPARE(SetRange(s, "1000", "1001", "3"), QStringList());
  const size_t mark = s.Log().size();
  s.Click("btnRun");
  const auto log = s.LogFrom(mark);
  QVERIFY(Contains(log, "f 1000000"));
  QVERIFY(Contains(log, "q 333 4"));
  QCOMPARE(s.Form().Data().PointFreq(3), int64_t{1000999});
  QCOMPARE(s.Form().Graph()->Curves()[1]->GetPoint(3).X, 1000999.0);
}

void MainFormTest::sameRangeUpdatesPointsInPlace() {
  Session s;
  s.Calibrate(1000, 10000, 500);
  // 1000..10000 kHz in 18 intervals: 19 points 500 kHz apart.
  QCOMPARE(SetRange(s, "1000", "10000", "18"), QStringList());
  s.Sim().Control("dut r:25");
  s.Click("btnRun");
  TCurve* r = s.Form().Graph()->Curves()[1];
  QCOMPARE(r->Count(), 19);
  QVERIFY(std::abs(r->GetPoint(5).Y - 25) < 0.5);
  s.Sim().Control("dut r:200");
  s.Click("btnRun"); // same range: the points are replaced, not appended
  QCOMPARE(r->Count(), 19);
  QVERIFY(std::abs(r->GetPoint(5).Y - 200) < 2);
  QCOMPARE(SetRange(s, "1000", "10000", "9"), QStringList());
  s.Click("btnRun"); // new number of points: a fresh start
  // Changing the point count rebuilds the curve: 9 intervals give 10 points.
  QCOMPARE(r->Count(), 10);
}

void MainFormTest::swrShadingRegions_data() {
  QTest::addColumn<std::vector<double>>("r"); // ohms against 50: SWR = R / 50 above 50
  QTest::addColumn<bool>("limit");
  QTest::addColumn<std::vector<TGraphPoint>>("regions");
  // SWR 2.5, 1.8, 1.9, 2.2, 1.5: ended by the point above 2; the last one opens nothing shown.
  QTest::newRow("example") << std::vector<double>{125, 90, 95, 110, 75} << true
                           << std::vector<TGraphPoint>{{2e6, 4e6}};
  QTest::newRow("all low") << std::vector<double>{60, 50, 99} << true
                           << std::vector<TGraphPoint>{{1e6, 3e6}};
  QTest::newRow("open at the end")
      << std::vector<double>{125, 60, 60} << true << std::vector<TGraphPoint>{{2e6, 3e6}};
  // SWR 1, 3, 1, 1, 3: a low run starts at 1 MHz and ends at the high point at 2 MHz, and the next
  // starts at 3 MHz and ends at 5 MHz.
  QTest::newRow("two") << std::vector<double>{50, 150, 50, 50, 150} << true
                       << std::vector<TGraphPoint>{{1e6, 2e6}, {3e6, 5e6}};
  // No shading when every point is above the limit, or when the limit box is unchecked.
  QTest::newRow("none") << std::vector<double>{150, 200} << true << std::vector<TGraphPoint>{};
  QTest::newRow("unchecked") << std::vector<double>{50, 50} << false << std::vector<TGraphPoint>{};
}

void MainFormTest::swrShadingRegions() {
  QFETCH(std::vector<double>, r);
  QFETCH(bool, limit);
  QFETCH(std::vector<TGraphPoint>, regions);
  SessionOptions o;
  o.connect = false;
  Session s(o);
  s.Find<QCheckBox>("cbSWRLimit")->setChecked(limit);
  s.Form().Data() = Resistances(r);
  // HiliteGraph also moves the marker at 2.2 MHz onto the SWR of the nearest point, the one at 2
  // MHz.
  s.Form().Graph()->Markers = {{2.2e6, 0}};
  s.Form().HiliteGraph();
  QCOMPARE(s.Form().Graph()->Hilite2, regions);
  QCOMPARE(s.Form().Graph()->Markers[0].Y, CalcSWR(TRectComplex{r[1], 0}, 10.0));
}

void MainFormTest::readoutUnderThePointer_data() {
  QTest::addColumn<bool>("withData");
  QTest::addColumn<double>("freq");
  QTest::addColumn<QString>("text");
  QTest::newRow("no sweep") << false << 1500.0 << "Frequency: 1,500Hz";
  QTest::newRow("nearest point") << true << 2.4e6
                                 << "Frequency: 2,400,000Hz      Z = 100.0+0.0j      SWR = 2.0";
  QTest::newRow("reactive") << true << 1e6
                            << QString("Frequency: 1,000,000Hz      Z = 50.0+62.8j      SWR = 3.3"
                                       "      50R+10.0uH      129R\u01C116uH");
  QTest::newRow("beyond the end")
      << true << 9e6
      << QString("Frequency: 9,000,000Hz      Z = 75.0-0.0j      SWR = 1.5      75R+995nF      "
                 "75R\u01C10.3pF");
}

void MainFormTest::readoutUnderThePointer() {
  QFETCH(bool, withData);
  QFETCH(double, freq);
  QFETCH(QString, text);
  SessionOptions o;
  o.connect = false;
  Session s(o);
  if (withData) {
    s.Form().Data() = Resistances({50, 100, 150, 75});
    s.Form().Data().data[0].Im = 62.83;
    s.Form().Data().data[3].Im = -0.04; // the sign follows Im, not its digits
  }
  QCOMPARE(s.Form().ReadoutText(freq), text);
}

void MainFormTest::doubleClickTogglesMarkers() {
  SessionOptions o;
  o.connect = false;
  Session s(o);
  s.Form().Data() = Resistances({50, 100, 150, 75});
  s.Form().ShowMeasuredData();
  TGraphM* g = s.Form().Graph();
  QTest::qWait(50);
  const QPoint p = g->GraphPointToPoint({2e6, 1.5});
  // A new marker takes the pointer's frequency but the nearest point's SWR.
  s.Form().ToggleMarkerAt(p);
  QCOMPARE(g->Markers.size(), size_t(1));
  QCOMPARE(g->Markers[0].Y, 2.0); // SWR of the nearest point, not the pointer's height
  const double kHz = std::nearbyint(g->Markers[0].X / 1000);
  // The pixel-to-frequency round trip is allowed 1 kHz of error.
  QVERIFY(std::abs(kHz - 2000) <= 1);
  QCOMPARE(s.Form().MarkerText(0),
           QString::fromStdString(text::FormatFloat("#,##0", kHz)) + "kHz, 2.0");
  const QPoint m = g->GraphPointToPoint(g->Markers[0]);
  // A marker 10 pixels away counts as distant, so a second marker is added. One 9 pixels away in
  // each direction counts as near, so the existing one is removed.
  s.Form().ToggleMarkerAt(m + QPoint(10, 0)); // 10 pixels away: a new marker
  QCOMPARE(g->Markers.size(), size_t(2));
  s.Form().ToggleMarkerAt(m + QPoint(-9, 9)); // 9 pixels: removes the first one near
  QCOMPARE(g->Markers.size(), size_t(1));
  // A real double click on the graph goes the same way and removes the last marker.
  QTest::mouseDClick(g, Qt::LeftButton, {}, g->GraphPointToPoint(g->Markers[0]));
  QCOMPARE(g->Markers.size(), size_t(0));
}

void MainFormTest::loadSetsRangeAndFailedLoadKeepsSweep() {
  SessionOptions o;
  o.connect = false;
  Session s(o);
  TMeasuredData d;
  d.range_start = 1000000;
  d.range_stop = 30000000;
  // 101 data points over 1..30 MHz. The range panel counts intervals, so loading sets 100 points.
  d.range_points = 101;
  d.step = 290000;
  for (int i = 0; i < 101; ++i)
    d.data.push_back({50.0 + i, -10.0 + i});
  d.SaveToFile(s.Path("sweep.vna.csv").toStdString());
  s.Form().LoadTracks(s.Path("sweep.vna.csv"));
  QCOMPARE(s.Form().Session().range_start, 1000);
  QCOMPARE(s.Form().Session().range_stop, 30000);
  QCOMPARE(s.Form().Session().range_points, 100);
  s.Click("btnFreqRange");
  QCOMPARE(s.Find<QLineEdit>("edPoints")->text(), QString("100"));
  QCOMPARE(s.Form().Graph()->Curves()[1]->Count(), 101);
  // The last point at 30 MHz has X = −10 + 100 = 90.
  QCOMPARE(s.Form().Graph()->Curves()[2]->GetPoint(100), (TGraphPoint{30000000, 90}));

  QFile bad(s.Path("bad.vna.csv"));
  QVERIFY(bad.open(QIODevice::WriteOnly));
  // A file the loader rejects. The error must leave the loaded data, the point count and the
  // curves as they were.
  bad.write("1000\r\n2000\r\n2\r\n1000\r\n1000;1;2\r\n2000;1;2;3\r\n");
  bad.close();
  s.fileAnswers << s.Path("bad.vna.csv");
  s.Click("btnLoadTracks");
  QCOMPARE(s.errors, QStringList{"invalid data format"});
  QCOMPARE(s.Form().Data().data, d.data);
  QCOMPARE(s.Form().Session().range_points, 100);
  QCOMPARE(s.Form().Graph()->Curves()[1]->Count(), 101);
}

void MainFormTest::touchstoneThroughTheWindow() {
  SessionOptions o;
  o.connect = false;
  Session s(o);
  s.Form().Data() = Resistances({10, 50, 250});
  s.Form().Data().data[1].Im = -33.3;
  s.fileAnswers << s.Path("out.s1p");
  s.Click("btnSaveTracks");
  QFile f(s.Path("out.s1p"));
  QVERIFY(f.open(QIODevice::ReadOnly));
  // The saved file has the Hz, S-parameter, real/imaginary option line against 50 ohm, and its
  // first point at 1 MHz.
  QVERIFY(f.readAll().contains("\r\n# Hz S RI R 50\r\n1000000 "));
  const TMeasuredData saved = s.Form().Data();
  s.Form().Data() = TMeasuredData{};
  s.Form().LoadTracks(s.Path("out.s1p"));
  // Three points reload as 2 intervals, and every value comes back within 1e-9 ohm.
  QCOMPARE(s.Form().Session().range_points, 2);
  for (int i = 0; i < 3; ++i) {
    QVERIFY(std::abs(s.Form().Data().data[i].Re - saved.data[i].Re) < 1e-9);
    QVERIFY(std::abs(s.Form().Data().data[i].Im - saved.data[i].Im) < 1e-9);
  }
}

void MainFormTest::busyGuardAndEscAbort() {
  SessionOptions o;
  // Paced replies keep a 2000-point sweep running long enough for the timer at 300 ms to find it
  // busy.
  o.baud = 115200;
  Session s(o);
  s.Calibrate(1000, 30000, 1000);
  QCOMPARE(SetRange(s, "1000", "30000", "2000"), QStringList());
  bool checked = false;
  // The timer fires inside the click's wait for idle. It checks that the buttons are locked, the
  // Stop button is shown, and that Esc aborts the sweep.
  QTimer::singleShot(300, [&] {
    checked = true;
    for (const char* name : {"btnRun", "btnSetup", "btnCalib", "btnMeasure", "btnOpenClose",
                             "BitBtn9", "btnLoadTracks", "btnSaveTracks"})
      QVERIFY2(!s.Find<QAbstractButton>(name)->isEnabled(), name);
    QVERIFY(s.Find<QPushButton>("btnStop")->isVisible());
    QTest::keyClick(&s.Form(), Qt::Key_Escape);
  });
  const size_t mark = s.Log().size();
  s.Click("btnRun");
  QVERIFY(checked);
  QCOMPARE(s.errors, QStringList());
  int measured = 0;
  for (const TRectComplex& z : s.Form().Data().data)
    measured += z.Re != 0;
  // The abort keeps the points read so far: at least one is measured and not all 2001.
  QVERIFY2(measured > 0 && measured < 2001, qPrintable(QString::number(measured)));
  QVERIFY(s.Find<QPushButton>("btnRun")->isEnabled());
  QVERIFY(!s.Find<QPushButton>("btnStop")->isVisible());
  // The abort still ends with "o" to the device, though it may arrive after the click has
  // returned.
  QTRY_COMPARE(s.LogFrom(mark).back(), std::string("o"));

  // The link is clean again: the next sweep reads all its points.
  QCOMPARE(SetRange(s, "1000", "30000", "29"), QStringList());
  s.Click("btnRun");
  QCOMPARE(s.errors, QStringList());
  // The default load reads about 50 ohm at every point, so no leftover reply from the aborted
  // sweep has shifted the lines.
  for (const TRectComplex& z : s.Form().Data().data)
    QVERIFY(std::abs(z.Re - 50) < 2);
}

void MainFormTest::closingDuringSweepStopsIt() {
  SessionOptions o;
  o.baud = 115200;
  Session s(o);
  s.Calibrate(1000, 30000, 1000);
  QCOMPARE(SetRange(s, "1000", "30000", "2000"), QStringList());
  // The window is closed while its 2000-point sweep is still running.
  QTimer::singleShot(300, [&] { s.Form().close(); });
  const size_t mark = s.Log().size();
  s.Click("btnRun");
  QTRY_VERIFY(!s.Form().isVisible());
  QCOMPARE(s.errors, QStringList());
  QVERIFY(!s.Form().Busy());
  QTRY_COMPARE(s.LogFrom(mark).back(), std::string("o")); // the device is switched off
}

void MainFormTest::closingWithSpotWindowOpenStopsIt() {
  Session s;
  s.Calibrate(1000, 30000, 1000);
  const size_t mark = s.Log().size();
  // Clicked directly and not through Click, whose wait for idle would block while the modal
  // Measure window is open.
  QTest::mouseClick(s.Find<QPushButton>("btnMeasure"), Qt::LeftButton);
  QPointer<QWidget> spot = QApplication::activeModalWidget();
  QVERIFY(spot != nullptr && spot->windowTitle() == "Measure");
  QTRY_VERIFY(!spot->findChild<QLabel*>("Label1")->text().isEmpty()); // readings run
  s.Form().close();
  QTRY_VERIFY(!s.Form().isVisible());
  QTRY_VERIFY(spot.isNull());
  QVERIFY(!s.Form().Busy());
  QCOMPARE(s.errors, QStringList());
  const auto log = s.LogFrom(mark);
  QCOMPARE(log.back(), std::string("o"));
  // Closing the main window also closes the Measure window, and the device gets exactly one "o".
  QCOMPARE(std::count(log.begin(), log.end(), std::string("o")), 1);
}

// A window destroyed while its sweep runs ends the job and goes without hanging.
void MainFormTest::destroyingDuringSweepEndsTheJob() {
  SessionOptions o;
  o.baud = 115200;
  auto s = std::make_unique<Session>(o);
  s->Calibrate(1000, 30000, 1000);
  QCOMPARE(SetRange(*s, "1000", "30000", "2000"), QStringList());
  QTest::mouseClick(s->Find<QPushButton>("btnRun"), Qt::LeftButton);
  QTRY_VERIFY(s->Form().Graph()->Curves()[1]->Count() > 10);
  QVERIFY(s->Form().Busy());
  // The session is destroyed while the job is still running.
  s.reset(); // the time-out of the test program is the hang detector
}

void MainFormTest::unpluggedDeviceEndsSweepAtOnce() {
  SessionOptions o;
  // identification + three calibration sweeps of 30 points, then 50 points of the sweep
  o.unplugAfter = 1 + 3 * 30 + 50;
  o.baud = 115200; // lines arrive one by one, as from hardware, before the terminal closes
  Session s(o);
  s.Calibrate(1000, 30000, 1000);
  // 1000..30000 kHz in 1000 intervals gives 1001 points, far more than are sent before the unplug.
  QCOMPARE(SetRange(s, "1000", "30000", "1000"), QStringList());
  QElapsedTimer t;
  t.start();
  s.Click("btnRun");
  QVERIFY2(t.elapsed() < 4000, "the sweep waited for time-outs"); // one line time-out is 5 s
  QCOMPARE(s.errors.size(), 1);
  const auto& data = s.Form().Data().data;
  // The data keeps its full size. Only a leading run of points reads about 50 ohm; the rest stay
  // zero and are left off the curve.
  QCOMPARE(int(data.size()), 1001);
  // The points read before the terminal closed stay; lines still in the terminal when it
  // closes are lost with it, as with a cable pulled out.
  int measured = 0;
  while (measured < 1001 && std::abs(data[measured].Re - 50) < 2)
    ++measured;
  QVERIFY2(measured >= 1 && measured <= 50, qPrintable(QString::number(measured)));
  for (int i = measured; i < 1001; ++i)
    QCOMPARE(data[i], TRectComplex{});
  QCOMPARE(s.Form().Graph()->Curves()[1]->Count(), measured);
  // After the unplug the window is disconnected: the button reads Open again and Run is disabled.
  QCOMPARE(s.Find<QPushButton>("btnOpenClose")->text(), QString("Open"));
  QVERIFY(!s.Find<QPushButton>("btnRun")->isEnabled());
}

void MainFormTest::setupWindowValuesAndCrystal() {
  Session s;
  s.Form().Data() = Resistances({100, 100});
  s.Form().ShowMeasuredData();
  const size_t mark = s.Log().size();
  QStringList seen;
  // A zero-delay timer fires once the modal Setup window's event loop is running, inside the click
  // below.
  QTimer::singleShot(0, [&] {
    QWidget* dlg = QApplication::activeModalWidget();
    QVERIFY(dlg != nullptr);
    QCOMPARE(dlg->windowTitle(), QString("Setup"));
    dlg->findChild<QLineEdit*>("edSysZ0")->setText("100");
    dlg->findChild<QLineEdit*>("edMaxSWR")->setText("4");
    auto* pages = dlg->findChild<QTabWidget*>();
    pages->setCurrentWidget(dlg->findChild<QWidget*>("sheetXtalCalibration"));
    auto* freq = dlg->findChild<QLineEdit*>("edXtalFreq");
    QCOMPARE(freq->text(), QString("25000000"));
    // 23999999 is refused with an error. 25003600 is sent as "x 25003600" after the queued confirm
    // answers yes.
    freq->setText("23999999");
    QTest::mouseClick(dlg->findChild<QPushButton*>("btnXtalFreq"), Qt::LeftButton);
    seen = s.errors;
    freq->setText("25003600");
    s.confirmAnswers = {true};
    QTest::mouseClick(dlg->findChild<QPushButton*>("btnXtalFreq"), Qt::LeftButton);
    pages->setCurrentIndex(0);
    QTest::mouseClick(dlg->findChild<QPushButton*>("btnSave"), Qt::LeftButton);
  });
  s.Click("btnSetup");
  QCOMPARE(seen, QStringList{"Invalid frequency value"});
  const auto log = s.LogFrom(mark);
  // The log between the Setup window opening and closing: "c", the crystal value, then "o" twice.
  QCOMPARE(log, (std::vector<std::string>{"c", "x 25003600", "o", "o"}));
  QCOMPARE(s.Form().Impedance().SystemZ0, 100.0);
  QCOMPARE(s.Form().Impedance().MaxSWRLimit, 4.0);
  // The display follows the new reference at once: 100 ohm against 100 ohm.
  QCOMPARE(s.Form().Graph()->Curves()[0]->GetPoint(0).Y, 1.0);
  text::IniFile ini(s.Path("ohmfinch.ini").toStdString());
  QCOMPARE(ini.ReadString("Settings", "SystemZ0", ""), std::string("100"));

  // A value that is not a number keeps the window open and stores nothing.
  QTimer::singleShot(0, [&] {
    QWidget* dlg = QApplication::activeModalWidget();
    QVERIFY(dlg != nullptr);
    dlg->findChild<QLineEdit*>("edSysZ0")->setText("75");
    dlg->findChild<QLineEdit*>("edMaxSWR")->setText("x");
    QTest::mouseClick(dlg->findChild<QPushButton*>("btnSave"), Qt::LeftButton);
    QVERIFY(dlg->isVisible());
    QTest::mouseClick(dlg->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  });
  s.Click("btnSetup");
  // The bad SWR limit stops the save, so the SystemZ0 of 75 entered with it is not stored either.
  QCOMPARE(s.errors.last(), QString("'x' is not a valid floating point value"));
  QCOMPARE(s.Form().Impedance().SystemZ0, 100.0);
}

void MainFormTest::saveImageAsJpegOrPng() {
  SessionOptions o;
  o.connect = false;
  Session s(o);
  s.Form().Data() = Resistances({50, 100, 150, 75});
  s.Form().ShowMeasuredData();
  // The two clicks take the two file answers in order. Each file's format follows its extension,
  // and each must begin with that format's signature bytes.
  s.fileAnswers << s.Path("graph.jpg") << s.Path("graph.png");
  s.Click("btnSaveImage");
  s.Click("btnSaveImage");
  QCOMPARE(s.errors, QStringList());
  QFile jpg(s.Path("graph.jpg")), png(s.Path("graph.png"));
  QVERIFY(jpg.open(QIODevice::ReadOnly) && png.open(QIODevice::ReadOnly));
  QVERIFY(jpg.read(3) == QByteArray("\xFF\xD8\xFF"));
  QVERIFY(png.read(4) == QByteArray("\x89PNG"));
}

void MainFormTest::newCalibrationThroughTheWizard_data() {
  QTest::addColumn<bool>("customLoads");
  QTest::addColumn<QStringList>("standards"); // connected at steps 1, 2, 3
  QTest::newRow("OSL") << false << QStringList{"open", "load", "short"};
  // With rbLoad3 the wizard expects three resistive standards in place of open, load and short.
  QTest::newRow("custom loads") << true << QStringList{"r:500", "r:50", "r:5"};
}

void MainFormTest::newCalibrationThroughTheWizard() {
  QFETCH(bool, customLoads);
  QFETCH(QStringList, standards);
  Session s;
  bool ran = false;
  QTimer::singleShot(0, [&] {
    QWidget* dlg = QApplication::activeModalWidget();
    QVERIFY(dlg != nullptr && dlg->objectName() == "frmCalibration");
    dlg->findChild<QLineEdit*>("edStart")->setText("1000");
    dlg->findChild<QLineEdit*>("edStop")->setText("60000");
    dlg->findChild<QLineEdit*>("edStep")->setText("250");
    if (customLoads)
      dlg->findChild<QAbstractButton*>("rbLoad3")->click(); // 500, 50 and 5 ohm by default
    const char* buttons[] = {"btnStep1", "btnStep2", "btnStep3"};
    auto* wizard = qobject_cast<TfrmCalibration*>(dlg);
    for (int k = 0; k < 3; ++k) {
      s.Sim().Control("dut " + standards[k].toStdString());
      QTest::mouseClick(dlg->findChild<QPushButton*>(buttons[k]), Qt::LeftButton);
      // Polls inside the timer callback, which runs in the wizard's modal loop, until each step's
      // sweep is done.
      QTRY_VERIFY_WITH_TIMEOUT(!wizard->Busy(), 30000);
    }
    auto* save = dlg->findChild<QPushButton*>("btnOK");
    QVERIFY(save->isEnabled());
    // The answer ends in .txt, but the calibration is saved and recorded as mine.cvna.
    s.fileAnswers << s.Path("mine.txt"); // the extension becomes .cvna
    QTest::mouseClick(save, Qt::LeftButton);
    ran = true;
  });
  s.Form().findChild<QAction*>("New1")->trigger();
  s.WaitIdle();
  QVERIFY(ran);
  QCOMPARE(s.errors, QStringList());
  QCOMPARE(s.Form().CbFileName(), s.Path("mine.cvna"));
  QVERIFY(QFile::exists(s.Path("mine.cvna")));
  QCOMPARE(s.Find<QPushButton>("btnCalib")->text(), QString("Calibration: mine"));
  QCOMPARE(s.Find<QPushButton>("btnCalib")->toolTip(),
           QString("Range 1.0...60.0 MHz\nStep 250 kHz"));
  text::IniFile ini(s.Path("ohmfinch.ini").toStdString());
  QCOMPARE(QString::fromStdString(ini.ReadString("Settings", "CbFileName", "")),
           s.Path("mine.cvna"));

  s.Sim().Control("dut r:200");
  QCOMPARE(SetRange(s, "1000", "60000", "59"), QStringList());
  s.Click("btnRun");
  // A calibration from custom loads must still read the 200 ohm resistor within 2 ohm in R and X.
  for (const TRectComplex& z : s.Form().Data().data) {
    QVERIFY(std::abs(z.Re - 200) <= 2);
    QVERIFY(std::abs(z.Im) <= 2);
  }
}

void MainFormTest::openFailureLeavesWindowClosed_data() {
  QTest::addColumn<bool>("silentDevice");
  QTest::newRow("no such port") << false;
  QTest::newRow("no identification") << true;
}

void MainFormTest::openFailureLeavesWindowClosed() {
  QFETCH(bool, silentDevice);
  SessionOptions o;
  o.connect = false;
  // silentAfter 0 keeps the simulator from sending anything, so opening its device times out
  // waiting for the identification. The other row names a path that does not exist.
  o.silentAfter = 0;
  Session s(o);
  s.Find<QComboBox>("ComComboBox1")
      ->setCurrentText(silentDevice ? QString::fromStdString(s.Sim().DevicePath())
                                    : s.Path("no-such-port"));
  s.Click("btnOpenClose");
  QCOMPARE(s.errors.size(), 1);
  if (silentDevice)
    QCOMPARE(s.errors[0], QString("Timeout while reading com port"));
  QVERIFY(!s.Form().Link().IsOpen());
  QCOMPARE(s.Find<QPushButton>("btnOpenClose")->text(), QString("Open"));
  QVERIFY(s.Find<QComboBox>("ComComboBox1")->isEnabled());
  QVERIFY(!s.Find<QPushButton>("btnRun")->isEnabled());
  QCOMPARE(s.Form().windowTitle(), QString("Tavrin Ohmfinch"));
}

void MainFormTest::measureWindowNeedsCalibrationAndStopsDevice() {
  Session s;
  s.Click("btnMeasure");
  // Without a calibration the Measure window is refused with an error.
  QCOMPARE(s.errors, QStringList{"You need select/create calibration first"});
  s.Calibrate(1000, 30000, 1000);
  const size_t mark = s.Log().size();
  bool seen = false;
  QTimer::singleShot(500, [&] {
    QWidget* dlg = QApplication::activeModalWidget();
    QVERIFY(dlg != nullptr);
    QCOMPARE(dlg->windowTitle(), QString("Measure"));
    seen = true;
    dlg->close();
  });
  s.Click("btnMeasure");
  QVERIFY(seen);
  QCOMPARE(s.errors.size(), 1);
  QTRY_COMPARE(s.LogFrom(mark).back(), std::string("o"));
  // The Measure window sets the device to 7100000 Hz, the FreqList entry of 7100 kHz stored in the
  // settings.
  QVERIFY(Contains(s.LogFrom(mark), "g 7100000"));
  text::IniFile ini(s.Path("ohmfinch.ini").toStdString());
  QCOMPARE(ini.ReadString("Measure", "FreqList", ""), std::string("7100"));
}

void MainFormTest::demoConnectsToSimulatorAndSwitchesLoad() {
  QTemporaryDir dir;
  // Registers the simulators process-wide so that the demo's "sim:vna" can be opened by name.
  simports::RegisterForProcess(); // as the program does
  TOhmfinchOptions o = TOhmfinchOptions::FromArguments({"--demo"});
  o.settingsPath = dir.filePath("ohmfinch.ini");
  o.programDir = dir.path();
  TMainForm form(o);
  QStringList errors;
  form.Prompts().Error = [&](QWidget*, const QString& m) { errors << m; };
  form.show();
  QTRY_VERIFY(form.Link().IsConnected() && !form.Busy());
  QCOMPARE(errors, QStringList());
  QCOMPARE(form.findChild<QComboBox*>("ComComboBox1")->currentText(), QString("sim:vna"));
  auto* panel = form.DemoPanel();
  QVERIFY(panel != nullptr && panel->isEnabled());
  for (const TDemoPanel::Choice& c : TDemoPanel::Choices()) {
    panel->Select(c.caption);
    // Each choice of the panel must switch the running simulator to the device its dut string
    // describes.
    const auto expected = sim::ParseDut(c.dut.toStdString(), 1)->Description();
    QCOMPARE(QString::fromStdString(simports::Simulator(form.Link())->DutDescription()),
             QString::fromStdString(expected));
  }
}

namespace {

// Clicks a choice of the demo panel as the user does: through the panel's window, so that a
// modal window that blocks the panel swallows the click.
void ClickChoice(TDemoPanel* panel, const QString& caption) {
  auto* list = panel->findChild<QListWidget*>("lbDut");
  const QList<QListWidgetItem*> items = list->findItems(caption, Qt::MatchExactly);
  QVERIFY(!items.isEmpty());
  const QRect r = list->visualItemRect(items.first());
  // The item's centre is mapped into panel coordinates and clicked through the panel's own window,
  // so the click goes through Qt's normal input path.
  const QPoint at = list->viewport()->mapTo(panel, r.center());
  QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, at);
}

} // namespace

// In the demo the wizard waits for each termination while the panel, a window of its own,
// connects it: calibrated by hand, the demo then measures a resistor right.
void MainFormTest::demoCalibratedByHandWhileTheWizardIsOpen() {
  QTemporaryDir dir;
  TOhmfinchOptions o = TOhmfinchOptions::FromArguments({"--demo"});
  o.settingsPath = dir.filePath("ohmfinch.ini");
  o.programDir = dir.path();
  TMainForm form(o);
  QStringList errors;
  form.Prompts().Error = [&](QWidget*, const QString& m) { errors << m; };
  // Every file prompt answers "hand"; the wizard's save turns it into hand.cvna.
  form.Prompts().FileName = [&](QWidget*, const TFileRequest&) { return dir.filePath("hand"); };
  form.show();
  QTRY_VERIFY(form.Link().IsConnected() && !form.Busy());
  TDemoPanel* panel = form.DemoPanel();
  QVERIFY(QTest::qWaitForWindowExposed(panel));
  // The panel is a window of its own: the main window keeps a size that fits 1366 x 768.
  QVERIFY(panel->isWindow() && panel->parentWidget() == nullptr);
  QVERIFY2(form.frameGeometry().width() <= 1366 && form.frameGeometry().height() <= 768,
           qPrintable(QString("%1 x %2").arg(form.width()).arg(form.height())));

  form.findChild<QAction*>("New1")->trigger();
  auto* wizard = qobject_cast<TfrmCalibration*>(QApplication::activeModalWidget());
  QVERIFY(wizard != nullptr);
  wizard->findChild<QLineEdit*>("edStart")->setText("1000");
  wizard->findChild<QLineEdit*>("edStop")->setText("30000");
  wizard->findChild<QLineEdit*>("edStep")->setText("500");
  const struct {
    const char* choice;
    const char* dut;
    const char* step;
  } steps[] = {{"Disconnect load", "open", "btnStep1"},
               {"Connect 50R load", "load", "btnStep2"},
               {"Connect short load", "short", "btnStep3"}};
  for (const auto& st : steps) {
    // The panel choice whose dut matches the standard this wizard step expects.
    const TDemoPanel::Choice& c = *std::find_if(
        TDemoPanel::Choices().begin(), TDemoPanel::Choices().end(),
        [&](const TDemoPanel::Choice& ch) { return ch.dut == st.dut; });
    ClickChoice(panel, c.caption);
    QCOMPARE(QString::fromStdString(simports::Simulator(form.Link())->DutDescription()),
             QString::fromStdString(sim::ParseDut(st.dut, 1)->Description()));
    // The step button is pressed only after the simulator reports the new standard.
    QTest::mouseClick(wizard->findChild<QPushButton*>(st.step), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!wizard->Busy(), 30000);
  }
  QTest::mouseClick(wizard->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
  QTRY_VERIFY(!form.Busy() && QApplication::activeModalWidget() == nullptr);
  QCOMPARE(errors, QStringList());
  QCOMPARE(form.CbFileName(), dir.filePath("hand.cvna"));

  // Measured after the hand calibration: every point must read 200 ohm within 4 ohm in R and X.
  ClickChoice(panel, "200 ohm resistor");
  QTest::mouseClick(form.findChild<QPushButton*>("btnRun"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!form.Busy(), 30000);
  QCOMPARE(errors, QStringList());
  QVERIFY(!form.Data().data.empty());
  for (const TRectComplex& z : form.Data().data)
    QVERIFY2(std::abs(z.Re - 200) <= 4 && std::abs(z.Im) <= 4,
             qPrintable(QString("%1 %2").arg(z.Re).arg(z.Im)));
}

QTEST_MAIN(MainFormTest)
#include "mainform_test.moc"
