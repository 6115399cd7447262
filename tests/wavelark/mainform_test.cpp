// The Wavelark main window: settings, connection per model, panels and files.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

#include "base/errors.h"
#include "graph/tracktext.h"
#include "text/numtext.h"
#include "wavelarktest.h"

using namespace rf;
using namespace rf::wavelark;
using rf::test::Bench;

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // On a failed open, QVERIFY returns from this helper only, so the calling test goes on and fails
  // at its own later checks.
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

} // namespace

class MainFormTest : public QObject {
  Q_OBJECT
private slots:
  void StartupReadsSettings_data();
  void StartupReadsSettings();
  void SettingsAreWrittenInTableOrderAndKeepOtherSections();
  void ConnectSetsTitleAndModelControls_data();
  void ConnectSetsTitleAndModelControls();
  void WindowFitsSmallScreen_data();
  void WindowFitsSmallScreen();
  void CrystalFrequencySentOnlyWithoutVersion3_data();
  void CrystalFrequencySentOnlyWithoutVersion3();
  void DisconnectSwitchesOutputsOff();
  void RangeOkChecksLimitsAndChangesNothingOnError_data();
  void RangeOkChecksLimitsAndChangesNothingOnError();
  void DetectorOkForcesRangeIntoAfLimits();
  void DetectorCaptionNamesModeAndFrequency();
  void OverlayWheelAndDoubleClickEditDigits();
  void TrackFileRoundTripThroughWindow();
  void HandWrittenTrackFileWithCrLfLoads();
  void FailedTrackLoadKeepsTracks();
  void SaveImageWritesJpegAndPng();
  void ReadoutAndMarkerLabels();
};

void MainFormTest::StartupReadsSettings_data() {
  QTest::addColumn<QByteArray>("ini");
  QTest::addColumn<int>("detMode");
  QTest::addColumn<int>("vfoMode");
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("stop");
  QTest::addColumn<QString>("rangeCaption");
  // Without a settings file the defaults apply: narrow detector, fixed VFO, and 1 to 30 MHz in 100
  // points.
  QTest::newRow("no file") << QByteArray() << int(mdNarrow) << int(vmFixed) << 1000000 << 30000000
                           << "1,000,000 - 30,000,000 Hz";
  // det_mode=3 in the file still starts in narrow mode, and vfo_mode=0 starts fixed, while no
  // device is connected.
  QTest::newRow("VNA mode starts narrow, vfo 0 starts fixed")
      << QByteArray("[Settings]\r\ndet_mode=3\r\nvfo_mode=0\r\n") << int(mdNarrow) << int(vmFixed)
      << 1000000 << 30000000 << "1,000,000 - 30,000,000 Hz";
  // det_mode=2 and vfo_mode=3 are read as given; this row also uses CRLF line ends.
  QTest::newRow("wide, offset VFO")
      << QByteArray("[Settings]\r\ndet_mode=2\r\nvfo_mode=3\r\n") << int(mdWide) << int(vmOffsetDec)
      << 1000000 << 30000000 << "1,000,000 - 30,000,000 Hz";
  // A start above the stop is not swapped: the stop is kept and the start becomes stop - 1, so
  // 5,000,000 / 1,000,000 gives 999,999 / 1,000,000. This row uses bare LF line ends.
  QTest::newRow("reversed range gives stop - 1")
      << QByteArray("[Settings]\nrange_start=5000000\nrange_stop=1000000\n") << int(mdNarrow)
      << int(vmFixed) << 999999 << 1000000 << "999,999 - 1,000,000 Hz";
}

void MainFormTest::StartupReadsSettings() {
  QFETCH(QByteArray, ini);
  QTemporaryDir dir;
  if (!ini.isEmpty())
    WriteFile(dir.filePath("wl.ini"), ini);
  TMainForm f(dir.filePath("wl"));
  // Set before UpdateCaptions so that the range caption uses commas, whatever the machine's
  // locale.
  f.ThousandsSep = ",";
  f.UpdateCaptions();
  QTEST(int(f.Session().det_mode), "detMode");
  QTEST(int(f.Session().vfo_mode), "vfoMode");
  QTEST(int(f.Session().range_start), "start");
  QTEST(int(f.Session().range_stop), "stop");
  QTEST(f.btnFreqRange->text(), "rangeCaption");
  // The title has no firmware part until a device is connected.
  QCOMPARE(f.windowTitle(), QString("Tavrin Kiv-VNA"));
}

void MainFormTest::SettingsAreWrittenInTableOrderAndKeepOtherSections() {
  QTemporaryDir dir;
  // A section the program does not own must survive the rewrite, ahead of [Settings].
  WriteFile(dir.filePath("wl.ini"), "[Measure]\r\nCount=2\r\n");
  TMainForm f(dir.filePath("wl"));
  f.SetPortName("/dev/ttyUSB7");
  f.Session().WideSrcSin = true;
  f.WriteSettings();
  const auto lines = text::ReadTextLines(dir.filePath("wl.ini").toStdString());
  QStringList keys;
  // Each line is cut at its first '=', so a section header stays whole and a setting keeps only
  // its key.
  for (const auto& l : lines)
    keys << QString::fromStdString(l).section('=', 0, 0);
  const QStringList expected{
      "[Measure]",  "Count",        "[Settings]",   "det_mode",    "sin_src",         "det_freq",
      "vfo_mode",   "vfo_freq",     "vfo_aux_freq", "vfo_af_freq", "vfo_af_waveform", "range_start",
      "range_stop", "range_points", "track_limit",  "port",        "vna_calibration"};
  QCOMPARE(keys, expected);
  // The fifth line (index 4) is sin_src, and WideSrcSin = true is written as 1.
  QVERIFY(lines.at(4) == "sin_src=1");
  QVERIFY(lines.at(15) == "port=/dev/ttyUSB7");
  // A second window on the same path reads back what the first one wrote.
  TMainForm again(dir.filePath("wl"));
  QCOMPARE(again.PortName(), QString("/dev/ttyUSB7"));
  QVERIFY(again.Session().WideSrcSin);
}

void MainFormTest::ConnectSetsTitleAndModelControls_data() {
  QTest::addColumn<QString>("model");
  QTest::addColumn<int>("kivModel");
  QTest::addColumn<bool>("attVisible");
  QTest::addColumn<bool>("swrVisible");
  QTest::addColumn<bool>("vnaEnabled");
  QTest::addColumn<bool>("afEnabled");
  QTest::addColumn<bool>("wideEnabled");
  // Row columns: model code, expected KivModel number, whether the attenuator and |Z| boxes, SWR,
  // the VNA controls, AF and the wide detectors are shown or enabled, and the range box height.
  QTest::addColumn<int>("rangeHeight");
  QTest::newRow("morv") << "morv" << 0 << false << true << false << false << true << 138;
  QTest::newRow("quen") << "quen" << 1 << false << true << false << false << false << 138;
  // Only the Xalt shows the attenuator and |Z| boxes, and that extra row makes its range box 158
  // pixels high instead of 138.
  QTest::newRow("xalt") << "xalt" << 2 << true << true << false << false << true << 158;
  QTest::newRow("v3") << "v3" << 3 << false << true << false << true << true << 138;
  // v3-vna enables VNA mode and hides the SWR box; its model number stays 3.
  QTest::newRow("v3-vna") << "v3-vna" << 3 << false << false << true << true << true << 138;
  QTest::newRow("twib") << "twib" << 4 << false << true << false << false << false << 138;
}

void MainFormTest::ConnectSetsTitleAndModelControls() {
  QFETCH(QString, model);
  Bench b(model.toStdString());
  b.form->show();
  b.Connect();
  TMainForm& f = *b.form;
  // The connected title carries the simulator's identification string as the firmware name.
  QCOMPARE(f.windowTitle(),
           "Tavrin Kiv-VNA [Firmware " + QString::fromStdString(b.sim->Identification()) + "]");
  QCOMPARE(f.BitBtn1->text(), QString("Close"));
  QTEST(int(f.Session().Dev.KivModel), "kivModel");
  // isVisibleTo is used because the range and detector boxes are hidden panels, and isVisible
  // would be false for every child inside them.
  QTEST(f.cbAtt->isVisibleTo(f.gbFreqRange), "attVisible");
  QTEST(f.cbZMeasure->isVisibleTo(f.gbDetector), "attVisible");
  QTEST(f.cbSWR->isVisibleTo(f.gbDetector), "swrVisible");
  QTEST(f.rbDetVNA->isEnabled(), "vnaEnabled");
  QTEST(f.btnVNA->isEnabled(), "vnaEnabled");
  QTEST(f.Session().VNA_Enabled, "vnaEnabled");
  QTEST(f.rbDetAF->isEnabled(), "afEnabled");
  QTEST(f.rbDetWide->isEnabled(), "wideEnabled");
  QTEST(f.rbDetNarrowHiZ->isEnabled(), "wideEnabled");
  // The box height is checked in pixels, so a change to the fonts or the layout of this box
  // changes these expected values.
  QTEST(f.gbFreqRange->height(), "rangeHeight");
  QVERIFY(f.BitBtn3->isEnabled());
  // The port selector stays locked while a port is open.
  QVERIFY(!f.ComComboBox1->isEnabled());
  // Connecting writes the settings with the port.
  TMainForm again(b.Path("wavelark"));
  QCOMPARE(again.PortName(), QString::fromStdString(b.sim->DevicePath()));
  QVERIFY(b.errors.isEmpty());
}

void MainFormTest::WindowFitsSmallScreen_data() {
  QTest::addColumn<QString>("model");
  for (const char* m : {"morv", "quen", "xalt", "v3", "v3-vna", "twib"})
    QTest::newRow(m) << m;
}

// The window fits a 1366 x 768 screen before and after connecting to each model: what a model
// shows or hides at connecting must not widen it.
void MainFormTest::WindowFitsSmallScreen() {
  QFETCH(QString, model);
  Bench b(model.toStdString());
  TMainForm& f = *b.form;
  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  auto check = [&](const char* when) {
    // The layouts' pending size requests, each of which may post one to the layout above.
    for (int k = 0; k < 8; ++k)
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QString at = model + ", " + when + ": " + QString::number(f.width()) + " x " +
                       QString::number(f.height()) + ", minimum " +
                       QString::number(f.minimumSizeHint().width()) + " x " +
                       QString::number(f.minimumSizeHint().height());
    // Both the minimum the layout needs and the size it actually got must fit 1366 x 768.
    QVERIFY2(f.minimumSizeHint().width() <= 1366 && f.minimumSizeHint().height() <= 768,
             qPrintable(at));
    QVERIFY2(f.width() <= 1366 && f.height() <= 768, qPrintable(at));
    // The sizes are printed on success too, so the output shows how close each model is to the
    // limit.
    qInfo("%s", qPrintable(at));
  };
  check("before connecting");
  b.Connect();
  check("connected");
}

void MainFormTest::CrystalFrequencySentOnlyWithoutVersion3_data() {
  QTest::addColumn<QString>("model");
  QTest::addColumn<bool>("sendsX");
  // Only firmware older than 3.x is sent the crystal frequency with an "x" command at connect.
  QTest::newRow("2.x firmware") << "v2" << true;
  QTest::newRow("Xalt 2.04") << "xalt" << true;
  QTest::newRow("3.x firmware") << "v3" << false;
}

void MainFormTest::CrystalFrequencySentOnlyWithoutVersion3() {
  QFETCH(QString, model);
  Bench b(model.toStdString());
  {
    // The calibration file of this model, found by the device's name at connect.
    TKivDevice dev;
    // The calibration file name depends on the model: 2 for the Xalt and 3 for both other rows, v2
    // included.
    dev.KivModel = model == "xalt" ? 2 : 3;
    TCalibrationData cal;
    // A crystal frequency unlike any default, so that the session value and the "x" command can
    // only come from this file.
    cal.XTalFreq = 25003600;
    cal.Slope = 0.1;
    cal.SaveToFile(CalibrationFileName(b.Path("wavelark").toStdString(), dev), dev);
  }
  b.Connect();
  QCOMPARE(b.form->Session().CbData.XTalFreq, 25003600);
  // Since(0, "v 0") gives the whole connect log up to the first "v 0"; the last check makes sure
  // that command was reached.
  const QStringList log = b.Since(0, "v 0");
  QTEST(log.contains("x 25003600"), "sendsX");
  QCOMPARE(log.back(), QString("v 0"));
}

void MainFormTest::DisconnectSwitchesOutputsOff() {
  Bench b("v3");
  b.Connect();
  const int mark = b.Mark();
  // While connected, ConnectOrDisconnect disconnects.
  b.form->ConnectOrDisconnect();
  QVERIFY(b.WaitIdle());
  QVERIFY(!b.form->IsConnected());
  // Disconnecting first sends "v 0" and then "o", and the port closes after that.
  QCOMPARE(b.Since(mark, "o"), (QStringList{"v 0", "o"}));
  QCOMPARE(b.form->BitBtn1->text(), QString("Open"));
  QVERIFY(!b.form->BitBtn3->isEnabled());
}

void MainFormTest::RangeOkChecksLimitsAndChangesNothingOnError_data() {
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("stop");
  QTest::addColumn<QString>("points");
  QTest::addColumn<QString>("error");
  // The lowest start the panel accepts is 100 kHz, so 50 kHz is refused.
  QTest::newRow("start below 100 kHz") << "50000"
                                       << "2000000"
                                       << "100"
                                       << "Invalid start freq";
  // 500 MHz is above the v3 model's limit with no device connected, so the stop is refused.
  QTest::newRow("stop above the device") << "1000000"
                                         << "500000000"
                                         << "100"
                                         << "Invalid stop freq";
  QTest::newRow("stop below start") << "3000000"
                                    << "2000000"
                                    << "100"
                                    << "Invalid start/stop freq";
  // Zero points is refused.
  QTest::newRow("no points") << "1000000"
                             << "2000000"
                             << "0"
                             << "Invalid points count";
  // The text must be a plain integer, so even an exponent that means 1,000,000 fails, with the
  // message quoting the text.
  QTest::newRow("not a number") << "1e6"
                                << "2000000"
                                << "100"
                                << "'1e6' is not a valid integer value";
  // Unlike the sweep buttons, the range panel accepts a start equal to its stop.
  QTest::newRow("start equal to stop is accepted") << "1000000"
                                                   << "1000000"
                                                   << "100"
                                                   << "";
}

void MainFormTest::RangeOkChecksLimitsAndChangesNothingOnError() {
  QFETCH(QString, error);
  QTemporaryDir dir;
  TMainForm f(dir.filePath("wl"));
  QStringList errors;
  f.OnError = [&](const QString& m) { errors << m; };
  f.show();
  QTest::mouseClick(f.btnFreqRange, Qt::LeftButton);
  QVERIFY(f.gbFreqRange->isVisible());
  QFETCH(QString, start);
  QFETCH(QString, stop);
  QFETCH(QString, points);
  f.edStartFreq->setText(start);
  f.edStopFreq->setText(stop);
  f.edPoints->setText(points);
  QTest::mouseClick(f.btnFreqRangeOK, Qt::LeftButton);
  if (error.isEmpty()) {
    QVERIFY(errors.isEmpty());
    // On success the panel closes and the settings file is written at once.
    QCOMPARE(f.Session().range_start, 1000000);
    QCOMPARE(f.Session().range_stop, 1000000);
    QVERIFY(!f.gbFreqRange->isVisible());
    QVERIFY(QFile::exists(dir.filePath("wl.ini")));
  } else {
    // On error exactly one message is given, no field of the session changes, and the panel stays
    // open so the user can correct it.
    QCOMPARE(errors, QStringList{error});
    QCOMPARE(f.Session().range_start, 1000000);
    QCOMPARE(f.Session().range_stop, 30000000);
    QCOMPARE(f.Session().range_points, 100);
    QVERIFY(f.gbFreqRange->isVisible());
  }
}

void MainFormTest::DetectorOkForcesRangeIntoAfLimits() {
  Bench b("v3");
  b.form->show();
  b.Connect();
  TMainForm& f = *b.form;
  QTest::mouseClick(f.btnDetector, Qt::LeftButton);
  QVERIFY(f.gbDetector->isVisible());
  // With no settings file the detector is narrow, and the narrow detector shows its frequency box.
  QVERIFY(f.gbDetFreq->isVisible()); // narrow detector
  f.rbDetAF->setChecked(true);
  // Choosing AF hides the detector frequency box before OK is pressed.
  QVERIFY(!f.gbDetFreq->isVisible());
  QTest::mouseClick(f.btnDetOK, Qt::LeftButton);
  QVERIFY2(b.errors.isEmpty(), qPrintable(b.errors.join("; ")));
  // AF is stored as the wide detector with the sine source on, not as a mode of its own.
  QCOMPARE(f.Session().det_mode, mdWide);
  QVERIFY(f.Session().WideSrcSin);
  QCOMPARE(f.Session().range_start, 1000000);
  // The 30 MHz default stop is brought down to 5 MHz to fit the AF limits; the 1 MHz start is
  // kept.
  QCOMPARE(f.Session().range_stop, 5000000);
  QCOMPARE(f.btnDetector->text(), QString("AF Wide"));
  QCOMPARE(f.btnFreqRange->text(), QString("1,000,000 - 5,000,000 Hz"));
}

void MainFormTest::DetectorCaptionNamesModeAndFrequency() {
  QTemporaryDir dir;
  TMainForm f(dir.filePath("wl"));
  // A dot as separator, so the caption below reads 10.700.000.
  f.ThousandsSep = ".";
  f.show();
  QTest::mouseClick(f.btnDetector, Qt::LeftButton);
  f.rbDetNarrowHiZ->setChecked(true);
  f.rbConstFreq->setChecked(true);
  QVERIFY(f.edDetFreq->isVisible());
  f.edDetFreq->setText("10700000");
  // Return in the frequency box confirms the panel just like the OK button, and the panel closes.
  QTest::keyClick(f.edDetFreq, Qt::Key_Return);
  QCOMPARE(f.Session().det_mode, mdNarrowHiZ);
  QCOMPARE(f.Session().det_freq, 10700000);
  QCOMPARE(f.btnDetector->text(), QString("RF Narrow HiZ @ 10.700.000Hz"));
  QVERIFY(!f.gbDetector->isVisible());
}

void MainFormTest::OverlayWheelAndDoubleClickEditDigits() {
  QTemporaryDir dir;
  TMainForm f(dir.filePath("wl"));
  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  QTest::mouseClick(f.btnFreqRange, Qt::LeftButton);
  f.edStartFreq->setText("5000000");
  f.edStartFreq->setFocus();
  // The digit overlay appears only once the frequency box has focus, which is handled through the
  // event loop.
  QTRY_VERIFY(f.pnFreqEdit->isVisible());
  // The overlay shows nine digits in groups of three, padded with zeros: 5,000,000 becomes
  // 005.000.000.
  QCOMPARE(f.lbFreqEdit->text(), QString("005.000.000"));
  QLabel* l = f.lbFreqEdit;
  // Columns are found from the width of '0', so this needs every character of the overlay font to
  // be as wide as '0'.
  const int cw = l->fontMetrics().horizontalAdvance('0');
  // The point sits at the centre of character c. Characters 3 and 7 are dots, and characters 0, 1,
  // 2 are the hundreds, tens and ones of MHz.
  auto column = [&](int c) { return QPointF(l->contentsRect().left() + c * cw + cw / 2, 5); };
  auto wheel = [&](int c, int dy) {
    QWheelEvent we(column(c), l->mapToGlobal(column(c)), QPoint(), QPoint(0, dy), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(l, &we);
  };
  // A positive angle of 120 is one step up: character 2 is the 1 MHz digit, so 5 becomes 6 and the
  // frequency box follows.
  wheel(2, 120); // the 1 MHz digit, turned away from the user
  QCOMPARE(l->text(), QString("006.000.000"));
  QCOMPARE(f.edStartFreq->text(), QString("6000000"));
  wheel(3, 120); // a dot: nothing changes
  QCOMPARE(l->text(), QString("006.000.000"));
  // Taking 100 MHz from 6 MHz would go below zero, so the value is held at 100,000, the lowest
  // frequency of the mode.
  wheel(0, -120); // 100 MHz down: held at the lowest frequency of the mode
  QCOMPARE(f.edStartFreq->text(), QString("100000"));

  f.edStartFreq->setText("12345678");
  // Text() formats without changing the frequency box, so the label is set by hand to match the
  // new value.
  l->setText(f.pnFreqEdit->Text("12345678"));
  QCOMPARE(l->text(), QString("012.345.678"));
  // A double click on character 4, the 100 kHz digit "3" of 012.345.678, keeps that digit and
  // zeros every digit after it: 012.300.000.
  QTest::mouseDClick(l, Qt::LeftButton, Qt::NoModifier, column(4).toPoint());
  QCOMPARE(l->text(), QString("012.300.000"));
  QCOMPARE(f.edStartFreq->text(), QString("12300000"));
  // Text that is not a number formats as zero.
  QCOMPARE(f.pnFreqEdit->Text("abc"), QString("000.000.000"));

  f.edPoints->setFocus();
  QTRY_VERIFY(!f.pnFreqEdit->isVisible());
  // Once the overlay is hidden it no longer holds any frequency box.
  QVERIFY(f.pnFreqEdit->Edit() == nullptr);
}

void MainFormTest::TrackFileRoundTripThroughWindow() {
  // A 10 dB attenuator as the device under test, measured after the connect with calibration.
  Bench b("v3", "atten:10");
  b.form->show();
  b.ConnectCalibrated();
  TMainForm& f = *b.form;
  f.Session().range_start = 2000000;
  f.Session().range_stop = 12000000;
  f.Session().range_points = 50;
  // Two New sweeps give two tracks; the second one gets the caption and the marker.
  f.New();
  QVERIFY(b.WaitIdle());
  f.New();
  QVERIFY(b.WaitIdle());
  f.GraphM->Curves()[1]->SetCaption("pad 10 dB");
  f.GraphM->AddMarker(5000000, -10);
  const QString file = b.Path("round.trk");
  f.SaveTracks(file);
  // Copies of the points taken before loading, to be compared exactly after the round trip.
  std::vector<std::vector<TGraphPoint>> before;
  for (int i = 0; i < 2; ++i)
    before.push_back(f.GraphM->Curves()[i]->Points());

  TMainForm g(b.Path("other"));
  g.LoadTracks(file);
  QCOMPARE(g.GraphM->Curves().Count(), 2);
  // The track file also carries the sweep range and points, and loading it sets the session from
  // them.
  QCOMPARE(g.Session().range_start, 2000000);
  QCOMPARE(g.Session().range_stop, 12000000);
  QCOMPARE(g.Session().range_points, 50);
  QCOMPARE(g.GraphM->Curves()[1]->Caption(), std::string("pad 10 dB"));
  // A loaded track gets its colour again from the palette by index.
  QCOMPARE(g.GraphM->Curves()[1]->Color(), PaletteColor(1));
  QCOMPARE(g.GraphM->Markers.size(), size_t(1));
  for (int i = 0; i < 2; ++i)
    QVERIFY(g.GraphM->Curves()[i]->Points() == before[size_t(i)]);
  // A 10 dB pad reads about -10 dB against the through reference.
  for (const TGraphPoint& p : before[1])
    QVERIFY2(std::abs(p.Y + 10) < 1.0, qPrintable(QString::number(p.Y)));
  // The default track file holds the same after every sweep.
  TMainForm h(b.Path("wavelark"));
  // Each sweep also writes the default track file at the "wavelark" path, and this window opens
  // with that file loaded.
  QCOMPARE(h.GraphM->Curves().Count(), 2);
}

void MainFormTest::HandWrittenTrackFileWithCrLfLoads() {
  QTemporaryDir dir;
  // Colours in the file are numbers with red in the low byte, so 255 is red and 16711680 is 255 *
  // 65536, blue. Axis 1 is the right axis. Points= 2 does not have to match the number of points
  // given.
  WriteFile(dir.filePath("hand.trk"), "Start=1000000\r\nStop=2000000\r\nPoints=2\r\n"
                                      "Markers=\r\nTrackCount=2\r\n"
                                      "Track_0=1000000/-3;1500000/-1.5;2000000/-6\r\n"
                                      "TrackColor_0=255\r\nTrackAxis_0=0\r\nTrackTitle_0=filter\r\n"
                                      "Track_1=1000000/50;2000000/75\r\n"
                                      "TrackColor_1=16711680\r\nTrackAxis_1=1\r\n"
                                      "TrackTitle_1=R\r\n");
  TMainForm f(dir.filePath("wl"));
  f.ThousandsSep = ",";
  f.LoadTracks(dir.filePath("hand.trk"));
  QCOMPARE(f.GraphM->Curves().Count(), 2);
  QCOMPARE(f.GraphM->Curves()[0]->Caption(), std::string("filter"));
  // All three listed points are loaded.
  QCOMPARE(f.GraphM->Curves()[0]->Count(), 3);
  QCOMPARE(f.GraphM->Curves()[1]->Axis(), axRight);
  QCOMPARE(f.Session().range_stop, 2000000);
  // The range caption is brought up to date from the loaded file.
  QCOMPARE(f.btnFreqRange->text(), QString("1,000,000 - 2,000,000 Hz"));
  // A right-axis track sets the left range to 0 .. 10.
  QCOMPARE(f.GraphM->MinYValue(), 0.0);
  QCOMPARE(f.GraphM->MaxYValue(), 10.0);
}

void MainFormTest::FailedTrackLoadKeepsTracks() {
  QTemporaryDir dir;
  TMainForm f(dir.filePath("wl"));
  QStringList errors;
  f.OnError = [&](const QString& m) { errors << m; };
  // One track with one point, checked after each failed load to prove nothing was replaced.
  f.GraphM->Curves().Add()->AddPoint(1e6, -3);
  const struct {
    const char* name;
    QByteArray text;
  } bad[] = {{"bad start", "Start=abc\r\nStop=2000000\r\nPoints=2\r\nTrackCount=0\r\n"},
             {"missing points", "Start=1000000\r\nStop=2000000\r\nTrackCount=0\r\n"},
             {"bad point", "Start=1\r\nStop=2\r\nPoints=2\r\nTrackCount=1\r\nTrack_0=1/x\r\n"
                           "TrackColor_0=0\r\n"}};
  for (const auto& c : bad) {
    WriteFile(dir.filePath("bad.trk"), c.text);
    // Loading throws ConvertError on a bad file, and the tracks and range already there stay as
    // they were.
    QVERIFY_THROWS_EXCEPTION(ConvertError, f.LoadTracks(dir.filePath("bad.trk")));
    QVERIFY2(f.GraphM->Curves().Count() == 1, c.name);
    QVERIFY2(f.GraphM->Curves()[0]->Count() == 1, c.name);
    QVERIFY2(f.Session().range_start == 1000000, c.name);
  }
}

void MainFormTest::SaveImageWritesJpegAndPng() {
  QTemporaryDir dir;
  TMainForm f(dir.filePath("wl"));
  f.resize(900, 500);
  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  f.SaveImage(dir.filePath("g.jpg"));
  f.SaveImage(dir.filePath("g.png"));
  QFile jpg(dir.filePath("g.jpg")), png(dir.filePath("g.png"));
  QVERIFY(jpg.open(QIODevice::ReadOnly) && png.open(QIODevice::ReadOnly));
  // Each file's first bytes must be the standard signature of its format: FF D8 FF for JPEG, 89
  // "PNG" for PNG.
  QVERIFY(jpg.read(3) == QByteArray("\xFF\xD8\xFF"));
  QVERIFY(png.read(4) == QByteArray("\x89PNG"));
  QImage img(dir.filePath("g.png"));
  // The picture is the graph widget, not the whole window.
  QCOMPARE(img.size(), f.GraphM->size());
}

void MainFormTest::ReadoutAndMarkerLabels() {
  QTemporaryDir dir;
  TMainForm f(dir.filePath("wl"));
  f.ThousandsSep = ",";
  f.resize(900, 500);
  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  // The graph is painted before the point is mapped, so its scale matches what is drawn.
  f.GraphM->repaint();
  const QPoint at = f.GraphM->GraphPointToPoint({7050000, -12.25});
  QMouseEvent move(QEvent::MouseMove, QPointF(at), f.GraphM->mapToGlobal(QPointF(at)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.GraphM, &move);
  // Group 1 is the frequency with commas and group 3 the level to one decimal place; group 2 only
  // repeats the thousands groups.
  const QRegularExpression level("^(\\d{1,3}(,\\d{3})*)Hz, (-?\\d+\\.\\d)dB$");
  const auto m = level.match(f.lbCurPos->text());
  QVERIFY2(m.hasMatch(), qPrintable(f.lbCurPos->text()));
  // The mouse position comes back through pixels, so the frequency gets 60 kHz of room and the
  // level 0.3 dB.
  QVERIFY(std::abs(m.captured(1).remove(',').toDouble() - 7050000) < 60000);
  QVERIFY(std::abs(m.captured(3).toDouble() + 12.25) < 0.3);
  f.GraphM->AddMarker(7050000, -3.04);
  // -3.04 is shown to one decimal place as -3.0, with "dB".
  QCOMPARE(f.MarkerText(0), QString("7,050,000Hz, -3.0dB"));
  f.cbSWR->setChecked(true);
  // With SWR checked the unit is dropped and the value is shown as a plain number.
  QCOMPARE(f.MarkerText(0), QString("7,050,000Hz, -3.0"));
  f.UpdateToolsMenu();
  // Filter parameters stays disabled while the graph has no tracks.
  QVERIFY(!f.miFilterParameters->isEnabled());
  // Asking for a marker that does not exist gives an empty text.
  QCOMPARE(f.MarkerText(1), QString());
}

QTEST_MAIN(MainFormTest)
#include "mainform_test.moc"
