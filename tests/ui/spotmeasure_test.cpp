// The spot-measurement window against the VNA simulator through the serial link: the
// "FreqList" setting, the list, the digit label, the worker and its failures, closing, and
// the saved table.

#include <QAbstractItemModel>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>

#include "calwizard_modal.h"
#include "spotmeasure.h"
#include "vna/vnacal.h"

using namespace rf;
using rf::uitest::Child;
using rf::uitest::FileDialogAnswer;
using rf::uitest::MessageCatcher;
using rf::uitest::ModalAnswerer;
using rf::uitest::VnaSim;

namespace {

// A real open/short/load calibration over 1 .. 30 MHz taken on the simulator.
TVNACalibrationData Calibrate(VnaSim& sim) {
  // The sweep starts at 1 MHz in 500 kHz steps and takes one reading per grid point, so the
  // readings line up with this grid.
  TVNACalibrationData cal;
  cal.SetGrid(1000, 30000, 500);
  // Each standard is swept with the same start, step and count, so the three vectors have equal
  // length and their indexes match.
  auto sweep = [&](const char* dut) {
    sim.Dut(dut);
    VNASetFreq(sim.link, 1000000);
    std::vector<TVNAData> d;
    VNASweep(sim.link, sim.state, 500000, cal.MaxFreqIndex + 1, {}, d);
    return d;
  };
  const auto open = sweep("open"), shrt = sweep("short"), load = sweep("load");
  cal.SetCalibOSL(50, open, shrt, load);
  // The stop leaves the device idle. measuresUntilClosedThenStops waits for this "o" in the log
  // before it starts counting.
  VNAStop(sim.link);
  return cal;
}

// Z = V / I over 1 .. 30 MHz: enough where the values themselves do not matter.
TVNACalibrationData PlainCalibration() {
  TVNACalibrationData cal;
  cal.SetGrid(1000, 30000, 1000);
  // Each coefficient vector gets one entry per grid point, MaxFreqIndex + 1 entries in all.
  const size_t n = size_t(cal.MaxFreqIndex) + 1;
  cal.CalibB.assign(n, {0, 0});
  cal.CalibC.assign(n, {0, 0});
  cal.CalibD.assign(n, {1, 0});
  return cal;
}

// Builds the state the window shares with its worker: the current frequency, plus rows in which
// only the frequency is filled and every result text is empty.
std::shared_ptr<TMeasureShared> Shared(int32_t freq, std::vector<int32_t> rows = {}) {
  auto s = std::make_shared<TMeasureShared>();
  s->MeasureFreq = freq;
  for (int32_t f : rows)
    s->MeasureList.push_back(TMeasureData{f, "", "", "", ""});
  return s;
}

// Reads column 0 of every row of the table's model, which holds the row frequencies.
std::vector<int32_t> RowFreqs(QWidget* form) {
  QAbstractItemModel* m = Child<QTableView>(form, "lvMeasure")->model();
  std::vector<int32_t> freqs;
  for (int r = 0; r < m->rowCount(); ++r)
    freqs.push_back(m->data(m->index(r, 0)).toInt());
  return freqs;
}

void Click(QWidget* form, const char* button) {
  QTest::mouseClick(Child<QPushButton>(form, button), Qt::LeftButton);
}

} // namespace

// Tests of ParseFreqList and of TMeasureForm. The window is driven through a job runner against
// the VNA simulator, with the load named by each case.
class SpotMeasureTest : public QObject {
  Q_OBJECT

private slots:
  // In freqListSetting each setting is parsed with the bounds 1000 and 30000, both inclusive. The
  // first usable entry becomes the current frequency, and the usable rest become rows, duplicates
  // kept. Entries out of range or not numeric are dropped. When no entry is usable, the current
  // frequency is 7100 and there are no rows.
  void freqListSetting_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("current");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("duplicates stay") << "7100;14150;7100" << 7100 << QList<int>{14150, 7100};
    QTest::newRow("below the calibration") << "500;3650" << 3650 << QList<int>{};
    QTest::newRow("nothing usable") << "500;abc;40000" << 7100 << QList<int>{};
    QTest::newRow("not a number skipped")
        << "x;21200;1000;30000" << 21200 << QList<int>{1000, 30000};
    QTest::newRow("empty") << "" << 7100 << QList<int>{};
  }

  void freqListSetting() {
    QFETCH(QString, setting);
    QFETCH(int, current);
    QFETCH(QList<int>, rows);
    const TFreqList list = ParseFreqList(setting.toStdString(), 1000, 30000);
    QCOMPARE(list.measureFreq, current);
    QCOMPARE(QList<int>(list.rows.begin(), list.rows.end()), rows);
  }

  // The list comes from the setting, "Add" adds the current frequency once, and closing writes
  // the list back to the settings file, so the next opening shows it again.
  void listThroughTheSettingsFile() {
    VnaSim sim("r:50");
    const TVNACalibrationData cal = PlainCalibration();
    const QString iniPath = sim.dir.filePath("ohmfinch.ini");
    text::IniFile ini(iniPath.toStdString());
    ini.WriteString("Settings", "SystemZ0", "50");
    // The setting starts with 500, which is below the calibration, so the window opens at 3650
    // with no rows.
    ini.WriteString("Measure", "FreqList", "500;3650");

    std::vector<int32_t> seen;
    QString label;
    {
      // ModalAnswerer runs the lambda once on the shown form. The second Add click adds nothing,
      // and the band item adds 14150. The value written is therefore the current frequency
      // followed by the rows 3650 and 14150.
      ModalAnswerer<TMeasureForm> drive([&](TMeasureForm* form) {
        label = Child<QLabel>(form, "lbFreqEdit")->text();
        seen = RowFreqs(form);
        Click(form, "btnAdd");
        Click(form, "btnAdd");
        Child<QMenu>(form, "PopupMenu1")->findChild<QAction*>("mnBand14150")->trigger();
        Click(form, "btnClose");
      });
      QPointer<TMeasureForm> form =
          ShowMeasureWindow(nullptr, sim.runner, cal, {}, ini, sim.dir.path());
      // The guarded pointer becomes null once the closed window is deleted, which is what the
      // retrying check waits for.
      QTRY_VERIFY(form.isNull());
      QCOMPARE(drive.Count(), 1);
    }
    // The label shows the kHz frequency in zero-padded groups of three, so 3650 reads "003.650".
    QCOMPARE(label, QString("003.650"));
    QVERIFY(seen.empty());
    QCOMPARE(QString::fromStdString(ini.ReadString("Measure", "FreqList", "")),
             QString("3650;3650;14150"));

    text::IniFile reread(iniPath.toStdString()); // saved, and the other keys kept
    QCOMPARE(QString::fromStdString(reread.ReadString("Measure", "FreqList", "")),
             QString("3650;3650;14150"));
    QCOMPARE(QString::fromStdString(reread.ReadString("Settings", "SystemZ0", "")), QString("50"));
    {
      ModalAnswerer<TMeasureForm> drive([&](TMeasureForm* form) {
        label = Child<QLabel>(form, "lbFreqEdit")->text();
        seen = RowFreqs(form);
        Click(form, "btnClose");
      });
      QPointer<TMeasureForm> form =
          ShowMeasureWindow(nullptr, sim.runner, cal, {}, reread, sim.dir.path());
      QTRY_VERIFY(form.isNull());
    }
    QCOMPARE(label, QString("003.650"));
    // The first entry of the setting became the current frequency and did not become a row.
    QCOMPARE(seen, (std::vector<int32_t>{3650, 14150}));
  }

  // In a label such as "007.100", positions 0 to 2 are the 10 MHz, 1 MHz and 100 kHz... no:
  // positions 0 to 2 are the MHz digits, 3 is the point, and 4 to 6 are the kHz digits. Wheel
  // steps are clamped: for example, 1050 - 100 = 950 becomes 1000. A double-click zeroes the
  // digits right of the pointed one: for example, 7150 at position 4 becomes 7100, and 1500 at
  // position 1 becomes 0, which is raised to 1000.
  void digitLabel_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("position"); // character under the pointer
    QTest::addColumn<int>("action");   // +1 wheel forward, -1 backward, 0 double-click
    QTest::addColumn<int>("expected");
    QTest::newRow("100 kHz down stops at FreqMin") << 1050 << 4 << -1 << 1000;
    QTest::newRow("100 kHz up") << 1050 << 4 << 1 << 1150;
    QTest::newRow("up stops at FreqMax") << 29950 << 4 << 1 << 30000;
    QTest::newRow("1 MHz up") << 7100 << 2 << 1 << 8100;
    QTest::newRow("10 MHz down below FreqMin") << 7100 << 1 << -1 << 1000;
    QTest::newRow("1 kHz down") << 7100 << 6 << -1 << 7099;
    QTest::newRow("point does nothing") << 7100 << 3 << 1 << 7100;
    QTest::newRow("beyond the digits") << 7100 << 8 << 1 << 7100;
    QTest::newRow("double-click 100 kHz") << 7150 << 4 << 0 << 7100;
    QTest::newRow("double-click 1 MHz") << 7150 << 2 << 0 << 7000;
    QTest::newRow("double-click floors at FreqMin") << 1500 << 1 << 0 << 1000;
  }

  void digitLabel() {
    QFETCH(int, start);
    QFETCH(int, position);
    QFETCH(int, action);
    QFETCH(int, expected);
    VnaSim sim("r:50");
    auto shared = Shared(start);
    TMeasureForm form(sim.runner, PlainCalibration(), {}, shared, sim.dir.path());
    form.show();
    QLabel* label = Child<QLabel>(&form, "lbFreqEdit");
    // The advance of '0' serves as the width of each character, and the pointer is aimed at the
    // middle of the chosen character.
    const int cw = QFontMetrics(label->font()).horizontalAdvance('0');
    const QPoint at(label->contentsRect().left() + position * cw + cw / 2, label->height() / 2);
    if (action == 0) {
      QTest::mouseDClick(label, Qt::LeftButton, {}, at);
    } else {
      QWheelEvent wheel(at, label->mapToGlobal(at), {}, {0, 120 * action}, Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(label, &wheel);
      // The wheel event must be accepted even when the frequency does not change, as in the point
      // and beyond rows.
      QVERIFY(wheel.isAccepted());
    }
    // The expected text is built with the same grouping helper, so label and value are checked
    // together.
    QCOMPARE(label->text(), QString::fromStdString(text::ZeroPadGroups(expected, {3, 3})));
    // MeasureFreq is read while holding the shared state's lock.
    std::lock_guard lock(shared->MeasureLock);
    QCOMPARE(shared->MeasureFreq, expected);
  }

  void listEditing() {
    VnaSim sim("r:50");
    auto shared = Shared(7100, {14150, 3650});
    TMeasureForm form(sim.runner, PlainCalibration(), {}, shared, sim.dir.path());
    form.show();
    auto* view = Child<QTableView>(&form, "lvMeasure");
    QAbstractItemModel* model = view->model();
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c)
      headers << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Frequency", "Impedance", "SWR", "Series", "Parallel"}));

    // Delete is enabled only while a row is selected.
    QVERIFY(!Child<QPushButton>(&form, "btnDelete")->isEnabled());
    view->selectRow(0);
    QVERIFY(Child<QPushButton>(&form, "btnDelete")->isEnabled());
    Click(&form, "btnDelete");
    QCOMPARE(RowFreqs(&form), std::vector<int32_t>{3650});

    // In-place edits stay inside the calibration's range.
    MessageCatcher messages;
    const QModelIndex first = model->index(0, 0);
    const struct {
      const char* text;
      const char* message;
    } refused[] = {{"500", "Frequency too small"},
                   {"40000", "Frequency too large"},
                   {"abc", "'abc' is not a valid integer value"}};
    // Each refused edit must return false, leave the rows unchanged and raise exactly one message
    // with the given text. The count is retried because the message appears after setData returns.
    for (const auto& r : refused) {
      const int shown = messages.Texts().size();
      QVERIFY(!model->setData(first, QString(r.text)));
      QTRY_COMPARE(messages.Texts().size(), shown + 1);
      QCOMPARE(messages.Texts().constLast(), QString(r.message));
      QCOMPARE(RowFreqs(&form), std::vector<int32_t>{3650});
    }
    // 30000 equals the upper bound and is accepted.
    QVERIFY(model->setData(first, QString("30000")));
    QCOMPARE(RowFreqs(&form), std::vector<int32_t>{30000});

    auto* menu = Child<QMenu>(&form, "PopupMenu1");
    // A band that is already in the list is not added a second time.
    menu->findChild<QAction*>("mnBand1900")->trigger();
    menu->findChild<QAction*>("mnBand1900")->trigger();
    QCOMPARE(RowFreqs(&form), (std::vector<int32_t>{30000, 1900}));
    // Erase empties the list, and with no rows Delete is disabled again.
    menu->findChild<QAction*>("mnErase")->trigger();
    QCOMPARE(RowFreqs(&form), std::vector<int32_t>{});
    QVERIFY(!Child<QPushButton>(&form, "btnDelete")->isEnabled());
  }

  // The worker measures the current frequency and the rows; closing stops it, waits for it,
  // and only then sends the stop: nothing reaches the device after "o".
  void measuresUntilClosedThenStops() {
    VnaSim sim("open");
    const TVNACalibrationData cal = Calibrate(sim);
    // The load switches to 25 ohms after a calibration against open, short and load. Against 50
    // ohms this should read about 25 ohms and an SWR of 2.0.
    sim.Dut("r:25");
    QTRY_COMPARE(sim.Log().constLast(), QString("o")); // the calibration's stop has arrived
    // Log entries before this index belong to the calibration, and only later ones are checked.
    const int before = sim.Log().size();
    auto shared = Shared(7100, {14150});
    TMeasureForm form(sim.runner, cal, {}, shared, sim.dir.path());
    form.show();
    QTRY_VERIFY(!Child<QLabel>(&form, "Label1")->text().isEmpty());
    QAbstractItemModel* model = Child<QTableView>(&form, "lvMeasure")->model();
    // Waits until the worker has filled both the current value and the first row's impedance.
    QTRY_VERIFY(!model->data(model->index(0, 1)).toString().isEmpty());

    const QString z = Child<QLabel>(&form, "Label1")->text();
    // The reading may round to just under 25, hence the two accepted prefixes.
    QVERIFY2(z.startsWith("25.") || z.startsWith("24.9"), qPrintable(z));
    QCOMPARE(Child<QLabel>(&form, "Label2")->text(), QString("SWR = 2.0"));
    QVERIFY2(Child<QLabel>(&form, "Label3")->text().contains("R + "),
             qPrintable(Child<QLabel>(&form, "Label3")->text()));
    QVERIFY(model->data(model->index(0, 1)).toString().startsWith("2"));
    QCOMPARE(model->data(model->index(0, 2)).toString(), QString("2.0"));
    QVERIFY(form.grab().save(QDir::temp().filePath("spotmeasure.png")));

    Click(&form, "btnClose");
    QTRY_VERIFY(!form.WorkerRunning());
    QTRY_COMPARE(sim.Log().constLast(), QString("o"));
    // Waiting two measuring pauses after the stop gives any late request time to reach the log.
    QTest::qWait(2 * kMeasurePauseMs);
    const QStringList log = sim.Log().mid(before);
    QCOMPARE(log.constLast(), QString("o"));
    QCOMPARE(log.count("o"), 1);
    // Every entry but the final "o" must be a "g" command for one of the two measured frequencies,
    // in Hz.
    QCOMPARE(log.filter("g 7100000").size() + log.filter("g 14150000").size(), log.size() - 1);
  }

  // An unplugged device ends the worker with the port's message in the window; the window
  // stays and closes as usual.
  void deviceFailureIsReportedAndTheWindowStillCloses() {
    VnaSim sim("r:50", 0, /*unplugAfter=*/6); // the identification and five readings
    auto shared = Shared(7100, {14150});
    TMeasureForm form(sim.runner, PlainCalibration(), {}, shared, sim.dir.path());
    MessageCatcher messages;
    form.show();
    // The failure must raise exactly one message, and that message must mention the lost device.
    QTRY_COMPARE(messages.Texts().size(), 1);
    QVERIFY2(messages.Texts()[0].contains("lost"), qPrintable(messages.Texts()[0]));
    QTRY_VERIFY(!form.WorkerRunning());
    QVERIFY(form.isVisible());
    QVERIFY(!Child<QLabel>(&form, "Label1")->text().isEmpty()); // the last values stay
    Click(&form, "btnClose");
    QVERIFY(!form.isVisible());
    // Closing after the failure must not add a second message.
    QCOMPARE(messages.Texts().size(), 1);
  }

  void savedTable() {
    VnaSim sim("rlc:30,2u,0");
    auto shared = Shared(7100, {14150, 21200});
    TMeasureForm form(sim.runner, PlainCalibration(), {}, shared, sim.dir.path());
    form.show();
    QAbstractItemModel* model = Child<QTableView>(&form, "lvMeasure")->model();
    QTRY_VERIFY(!model->data(model->index(1, 4)).toString().isEmpty());
    QTRY_VERIFY(!Child<QLabel>(&form, "Label1")->text().isEmpty());
    form.findChild<QTimer*>()->stop(); // hold the labels still while the table is compared

    // Answers the save dialog with the name "spots" and records each dialog's title and filter.
    // The file written carries the .txt suffix.
    FileDialogAnswer files(sim.dir.filePath("spots"));
    Click(&form, "btnSave");
    QCOMPARE(files.Titles(), QStringList{"Save measure result"});
    QCOMPARE(files.Filters(), QStringList{"Text files (*.txt)"});

    QFile file(sim.dir.filePath("spots.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    // Every line ends in CR LF, the last one included. Splitting with SkipEmptyParts therefore
    // gives the header, the current line and one line per row.
    QVERIFY(content.endsWith("\r\n"));
    const QStringList lines = content.split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QString("Frequency\tImpedance\tSWR\tR+X\tR||X"));
    // The current line has four fields that mirror the three labels, with the "SWR = " prefix of
    // the SWR label left out.
    const QStringList current = lines[1].split('\t');
    QCOMPARE(current.size(), 4);
    QCOMPARE(current[0], QString("7100"));
    QCOMPARE(current[1], Child<QLabel>(&form, "Label1")->text());
    QCOMPARE("SWR = " + current[2], Child<QLabel>(&form, "Label2")->text());
    QCOMPARE(current[3], Child<QLabel>(&form, "Label3")->text());
    // Each row line has five fields. Its parallel field uses " | " and does not contain the
    // character 0x01C1.
    for (int r = 0; r < 2; ++r) {
      const QStringList fields = lines[2 + r].split('\t');
      QCOMPARE(fields.size(), 5);
      QCOMPARE(fields[0], model->data(model->index(r, 0)).toString());
      QVERIFY(fields[4].contains(" | "));
      QVERIFY(!fields[4].contains(QChar(0x01C1)));
    }
  }
};

QTEST_MAIN(SpotMeasureTest)
#include "spotmeasure_test.moc"
