// The OSL calibration wizard against the VNA simulator through the serial link: entry checks,
// both methods through the window, the busy guard, port failures, and the saved calibration
// measuring a resistor.

#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QtTest>
#include <cmath>
#include <complex>
#include <set>

#include "calwizard.h"
#include "calwizard_modal.h"
#include "progressdlg.h"
#include "sim/dut.h"
#include "vna/vnacal.h"

using namespace rf;
using rf::uitest::Child;
using rf::uitest::FileDialogAnswer;
using rf::uitest::MessageCatcher;
using rf::uitest::ModalAnswerer;
using rf::uitest::VnaSim;

namespace {

// Only fills the texts. Nothing is checked until a step button is pressed, and then the refusal
// comes as a message (see entryChecks).
void SetEntries(QWidget* w, const QString& start, const QString& stop, const QString& step) {
  Child<QLineEdit>(w, "edStart")->setText(start);
  Child<QLineEdit>(w, "edStop")->setText(stop);
  Child<QLineEdit>(w, "edStep")->setText(step);
}

// Checks rbLoad3 before filling open, load and short, so the wizard uses the three entered
// resistances instead of plain OSL.
void SetLoads(QWidget* w, const QString& open, const QString& load, const QString& shrt) {
  Child<QRadioButton>(w, "rbLoad3")->setChecked(true);
  Child<QLineEdit>(w, "edOpen")->setText(open);
  Child<QLineEdit>(w, "edLoad")->setText(load);
  Child<QLineEdit>(w, "edShort")->setText(shrt);
}

// What the progress window showed while a step swept, sampled from the event loop.
struct ProgressSampler {
  // A zero-interval timer fires on every pass of the event loop, so it samples repeatedly while a
  // test waits in StepAndWait. The lambda keeps the raw wizard pointer, so the timer must be
  // stopped before the wizard closes, as wholeCalibrationThroughTheWindow does before clicking
  // Save.
  ProgressSampler(QWidget* wizard) {
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [this, wizard] {
      // ProgressForm() is null between sweeps, so those ticks record nothing and do not check the
      // guard.
      TProgressDlgForm* f = ProgressForm();
      if (!f)
        return;
      titles.insert(f->windowTitle());
      texts << f->Label1()->text();
      if (f->btnAbort()->isVisible())
        abortShown = true;
      auto* step2 = Child<QPushButton>(wizard, "btnStep2");
      auto* cancel = Child<QPushButton>(wizard, "btnCancel");
      // While a progress window is open, both Step 2 and Cancel must be disabled. Seeing either
      // enabled even once sets the flag for good.
      if (step2->isEnabled() || cancel->isEnabled())
        guardBroken = true;
      QMetaObject::invokeMethod(wizard, "reject"); // must be ignored while sweeping
    });
    timer.start();
  }
  QTimer timer;
  // A set, so any number of samples with the same title compare equal to a one-element set.
  std::set<QString> titles;
  // Keeps every sample in order, repeats included, so the test can count how many frequency texts
  // were seen.
  QStringList texts;
  // Both flags are sticky: once set, later samples never clear them.
  bool abortShown = false;
  bool guardBroken = false;
};

// Presses a step button (or Save) and waits until its sweep has ended.
void StepAndWait(TfrmCalibration* w, const char* button) {
  QTest::mouseClick(Child<QPushButton>(w, button), Qt::LeftButton);
  // QTRY keeps the event loop running, which lets the sweep and any ProgressSampler timer
  // progress. It fails the test after 30 s. Save is pressed the same way, so this also waits for
  // the save path to stop being busy.
  QTRY_VERIFY_WITH_TIMEOUT(!w->Busy(), 30000);
}

// "New ..." run to its end: true when a calibration was handed over (then in current and
// fileName), false when nothing was.
bool RunNewCalibration(VnaSim& sim, TVNACalibrationData& current, QString& fileName) {
  // Only the callback sets this, so a wizard that closes without handing over a calibration
  // returns false.
  bool saved = false;
  // The QPointer turns null once the wizard object is deleted, which is how the wait below sees
  // that it closed. Whatever drives the wizard must already be in place before this call.
  QPointer<TfrmCalibration> wizard =
      NewCalibration(nullptr, sim.runner, sim.state, sim.dir.path(),
                     [&](const TVNACalibrationData& cal, const QString& path) {
                       current = cal;
                       fileName = path;
                       saved = true;
                     });
  // qFatal ends the whole test program, not just the current case.
  if (!QTest::qWaitFor([&] { return wizard.isNull(); }, 60000))
    qFatal("the wizard did not close");
  return saved;
}

// Grid fields must match exactly. Each term may differ by 1e-13 times the larger of 1 and the
// magnitude of b's term. For b = 0.5 - 12.25i, |b| is about 12.26, so the allowed difference is
// about 1.23e-12. For small terms the limit is an absolute 1e-13.
bool SameTerms(const TVNACalibrationData& a, const TVNACalibrationData& b) {
  auto same = [](const std::vector<TRectComplex>& x, const std::vector<TRectComplex>& y) {
    // Vectors of different length never match, whatever their contents.
    if (x.size() != y.size())
      return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (std::abs(std::complex<double>(x[i].Re - y[i].Re, x[i].Im - y[i].Im)) >
          1e-13 * std::max(1.0, std::abs(std::complex<double>(y[i].Re, y[i].Im))))
        return false;
    return true;
  };
  return a.MaxFreqIndex == b.MaxFreqIndex && a.FreqMin == b.FreqMin && a.FreqMax == b.FreqMax &&
         a.FreqStep == b.FreqStep && same(a.CalibB, b.CalibB) && same(a.CalibC, b.CalibC) &&
         same(a.CalibD, b.CalibD);
}

} // namespace

// Each slot builds its own VnaSim, so no simulator state carries over from one case to the next.
class CalWizardTest : public QObject {
  Q_OBJECT

private slots:
  void initialControls() {
    VnaSim sim;
    TfrmCalibration w(sim.runner, sim.state);
    w.show();
    QCOMPARE(w.windowTitle(), QString("New calibration"));
    // Start, stop and step are in kHz: 1000 here is sent to the device as 1000000 Hz (see the log
    // in wholeCalibrationThroughTheWindow).
    QCOMPARE(Child<QLineEdit>(&w, "edStart")->text(), QString("1000"));
    QCOMPARE(Child<QLineEdit>(&w, "edStop")->text(), QString("40000"));
    QCOMPARE(Child<QLineEdit>(&w, "edStep")->text(), QString("100"));
    QCOMPARE(Child<QLineEdit>(&w, "edOpen")->text(), QString("500"));
    QCOMPARE(Child<QLineEdit>(&w, "edLoad")->text(), QString("50"));
    QCOMPARE(Child<QLineEdit>(&w, "edShort")->text(), QString("5"));
    QVERIFY(Child<QRadioButton>(&w, "rbOSL")->isChecked());
    auto* save = Child<QPushButton>(&w, "btnOK");
    QCOMPARE(save->text(), QString("Save"));
    QVERIFY(save->isDefault());
    // Save starts disabled; three distinct steps enable it (see saveWaitsForThreeDistinctSteps).
    QVERIFY(!save->isEnabled());

    // Panel1 follows the method: hidden for OSL, shown for rbLoad3, hidden again on switching
    // back.
    QWidget* panel = Child<QWidget>(&w, "Panel1");
    QVERIFY(!panel->isVisible());
    Child<QRadioButton>(&w, "rbLoad3")->setChecked(true);
    QVERIFY(panel->isVisible());
    Child<QRadioButton>(&w, "rbOSL")->setChecked(true);
    QVERIFY(!panel->isVisible());
    // The pictures go to the temp folder. The check only proves the save succeeded, not what the
    // window shows.
    QVERIFY(w.grab().save(QDir::temp().filePath("calwizard_osl.png")));
    Child<QRadioButton>(&w, "rbLoad3")->setChecked(true);
    QVERIFY(w.grab().save(QDir::temp().filePath("calwizard_loads.png")));
  }

  void entryChecks_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("step");
    // An empty list leaves the default rbOSL checked, so SetLoads is not called for that row.
    QTest::addColumn<QStringList>("loads"); // open, load, short; empty: plain OSL
    // Messages are compared verbatim, so any change to their wording in the wizard must be made
    // here too.
    QTest::addColumn<QString>("message");   // empty: accepted
    // The number of points stored by step 1: span divided by step, plus one. (1500 - 1000) / 100 +
    // 1 = 6.
    QTest::addColumn<int>("points");

    const QStringList osl;
    QTest::newRow("five steps") << "1000"
                                << "1500"
                                << "100" << osl << "" << 6;
    // A span of 499 at step 100 is refused, while 500 at step 100 is accepted.
    QTest::newRow("four steps") << "1000"
                                << "1499"
                                << "100" << osl << "Step is too large for selected freqency range"
                                << 0;
    // A start of 200000 gets the start-range message, while a stop of 200000 is accepted (next
    // rows). A 1000 kHz span at step 100 gives 11 points.
    QTest::newRow("start at the ceiling")
        << "200000"
        << "200000"
        << "100" << osl << "Start frequency must be in range from 1000 to 200000 kHz" << 0;
    QTest::newRow("start below the floor")
        << "999"
        << "40000"
        << "100" << osl << "Start frequency must be in range from 1000 to 200000 kHz" << 0;
    QTest::newRow("stop at the ceiling") << "199000"
                                         << "200000"
                                         << "100" << osl << "" << 11;
    QTest::newRow("stop above the ceiling")
        << "1000"
        << "200001"
        << "100" << osl << "Stop frequency must be in range from 1000 to 200000 kHz" << 0;
    QTest::newRow("reversed") << "2000"
                              << "1000"
                              << "100" << osl << "Stop frequency most be great than start frequency"
                              << 0;
    QTest::newRow("zero step") << "1000"
                               << "2000"
                               << "0" << osl << "Step must me great than zero" << 0;
    QTest::newRow("not a number") << "1k"
                                  << "2000"
                                  << "100" << osl << "'1k' is not a valid integer value" << 0;
    QTest::newRow("custom loads") << "1000"
                                  << "1500"
                                  << "100" << QStringList{"500", "50", "5"} << "" << 6;
    // The three loads must be strictly ordered open > load > short; equal values are refused like
    // reversed ones.
    QTest::newRow("load equals open")
        << "1000"
        << "1500"
        << "100" << QStringList{"50", "50", "5"} << "Open must be great than load" << 0;
    QTest::newRow("short above open")
        << "1000"
        << "1500"
        << "100" << QStringList{"500", "50", "600"} << "Open must be great than short load" << 0;
    QTest::newRow("short above load")
        << "1000"
        << "1500"
        << "100" << QStringList{"500", "50", "60"} << "Load must be great than short load" << 0;
  }

  // A refused entry measures nothing and leaves the entries editable; an accepted one locks
  // them after the first step, whatever the other steps do.
  void entryChecks() {
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QString, step);
    QFETCH(QStringList, loads);
    QFETCH(QString, message);
    QFETCH(int, points);

    VnaSim sim;
    TfrmCalibration w(sim.runner, sim.state);
    w.show();
    SetEntries(&w, start, stop, step);
    // Rows with three loads switch to rbLoad3 before the step; the rest stay on OSL.
    if (!loads.isEmpty())
      SetLoads(&w, loads[0], loads[1], loads[2]);
    // Created after the entries are set, so it catches only what pressing Step 1 shows.
    MessageCatcher messages;
    QTest::mouseClick(Child<QPushButton>(&w, "btnStep1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Busy(), 30000);

    const bool accepted = message.isEmpty();
    QCOMPARE(messages.Texts(), accepted ? QStringList{} : QStringList{message});
    // Step 1 stores its sweep in DataOpen; a refused entry leaves it empty.
    QCOMPARE(int(w.DataOpen().size()), points);
    // Accepted entries lock all six edits and the method choice; a refusal leaves them editable.
    for (const char* name : {"edStart", "edStop", "edStep", "edOpen", "edLoad", "edShort"})
      QCOMPARE(Child<QLineEdit>(&w, name)->isEnabled(), !accepted);
    QCOMPARE(Child<QRadioButton>(&w, "rbLoad3")->isEnabled(), !accepted);
    QVERIFY(!Child<QPushButton>(&w, "btnOK")->isEnabled());
    // The progress window is gone once Busy clears, whether or not anything was measured.
    QVERIFY(!ProgressForm());
    const QStringList log = sim.Log();
    // Each accepted sweep starts with one "f " frequency command; a refusal sends none.
    QCOMPARE(log.filter(QRegularExpression("^f ")).size(), accepted ? 1 : 0);
  }

  void saveWaitsForThreeDistinctSteps() {
    VnaSim sim;
    TfrmCalibration w(sim.runner, sim.state);
    w.show();
    SetEntries(&w, "1000", "2000", "100");
    auto* save = Child<QPushButton>(&w, "btnOK");
    StepAndWait(&w, "btnStep1");
    // Repeating step 1 does not count as another step, so after steps 1, 1 and 2 Save must still
    // be disabled.
    StepAndWait(&w, "btnStep1"); // repeated
    StepAndWait(&w, "btnStep2");
    QVERIFY(!save->isEnabled());
    // A finished step shows an icon on its button; a step not yet run has none.
    QVERIFY(!Child<QPushButton>(&w, "btnStep1")->icon().isNull());
    QVERIFY(Child<QPushButton>(&w, "btnStep3")->icon().isNull());
    StepAndWait(&w, "btnStep3");
    QVERIFY(save->isEnabled());
    QVERIFY(w.grab().save(QDir::temp().filePath("calwizard_done.png")));
    // No stop between the steps: the next sweep or Save sends it.
    QVERIFY(!sim.Log().contains("o"));
  }

  void wholeCalibrationThroughTheWindow_data() {
    QTest::addColumn<bool>("customLoads");
    QTest::newRow("open short load") << false;
    QTest::newRow("custom loads") << true;
  }

  // Steps 1 to 3 with the terminations switched between them, Save, the file, and a 25 ohm
  // resistor measured with the result.
  void wholeCalibrationThroughTheWindow() {
    // Both methods run on the same grid and must give the same sweep commands; only the
    // terminations differ.
    QFETCH(bool, customLoads);
    VnaSim sim("open", SerialLink::kDefaultBaud); // paced like the real link
    const QString path = sim.dir.filePath("bench.cvna");
    FileDialogAnswer files(sim.dir.filePath("bench.txt")); // the extension becomes .cvna
    // Created inside the driver, where the wizard first exists, but held out here so its results
    // can be read after the wizard is gone.
    std::unique_ptr<ProgressSampler> sampler;
    ModalAnswerer<TfrmCalibration> drive([&](TfrmCalibration* w) {
      // 1000 to 60000 kHz by 500 gives (60000 - 1000) / 500 + 1 = 119 points. That is where 119
      // comes from in the log and in the saved file.
      SetEntries(w, "1000", "60000", "500");
      if (customLoads)
        SetLoads(w, "500", "50", "5");
      sampler = std::make_unique<ProgressSampler>(w);
      // With custom loads, the open and short resistors match the entered 500 and 5 ohms; the
      // middle step stays the simulator's "load".
      const char* duts[3] = {"open", "load", "short"};
      if (customLoads) {
        duts[0] = "r:500";
        duts[2] = "r:5";
      }
      // The termination is switched before each step, so each sweep measures its own standard.
      sim.Dut(duts[0]);
      StepAndWait(w, "btnStep1");
      sim.Dut(duts[1]);
      StepAndWait(w, "btnStep2");
      sim.Dut(duts[2]);
      StepAndWait(w, "btnStep3");
      // Stopped before Save, because Save closes the wizard whose raw pointer the timer lambda
      // keeps.
      sampler->timer.stop();
      QTest::mouseClick(Child<QPushButton>(w, "btnOK"), Qt::LeftButton);
    });

    TVNACalibrationData current;
    // Preset so the comparison below proves the callback replaced it with the saved path.
    QString fileName = "old.cvna";
    QVERIFY(RunNewCalibration(sim, current, fileName));
    QCOMPARE(fileName, path);
    QCOMPARE(files.Count(), 1);
    QCOMPARE(files.Filters(), QStringList{"VNA calibration (*.cvna)"});

    // The progress window: the title, no abort button, the frequency texts; the busy guard.
    QCOMPARE(sampler->titles, std::set<QString>{"Calibration"});
    QVERIFY(!sampler->abortShown);
    QVERIFY(!sampler->guardBroken);
    // Matches texts such as "12.5 MHz": digits, a dot, exactly one digit, then " MHz".
    const QStringList mhz = sampler->texts.filter(QRegularExpression("^\\d+\\.\\d MHz$"));
    QVERIFY2(mhz.size() > 3, qPrintable(sampler->texts.join(",")));

    // Save sent the stop, once, after the three sweeps.
    QTRY_VERIFY(sim.Log().contains("o"));
    // mid(1) drops the first logged command. Each step then sends the start, 1000000 Hz, and one
    // sweep with a 500000 Hz step and 119 points. The letter depends on state.UseQSweep. Save adds
    // exactly one "o" at the end.
    const QStringList log = sim.Log();
    const QString letter = sim.state.UseQSweep ? "q" : "r";
    QCOMPARE(log.mid(1),
             (QStringList{"f 1000000", letter + " 500000 119", "f 1000000", letter + " 500000 119",
                          "f 1000000", letter + " 500000 119", "o"}));

    TVNACalibrationData loaded;
    loaded.LoadFromFile(path.toStdString());
    // The file keeps the grid in kHz, as entered.
    QCOMPARE(loaded.FreqMin, 1000);
    QCOMPARE(loaded.FreqMax, 60000);
    QCOMPARE(loaded.FreqStep, 500);
    QCOMPARE(int(loaded.CalibB.size()), 119);
    QVERIFY(SameTerms(loaded, current)); // the file keeps 15 significant digits

    // A 25 ohm resistor on and between the grid points.
    sim.Dut("r:25");
    const auto truth = sim::ParseDut("r:25", 1);
    std::vector<TVNAData> data;
    // Starts at 1.3 MHz with a 730 kHz step, so most points fall between the 500 kHz calibration
    // grid points. The last is 1300000 + 79 * 730000 = 58970000 Hz, still inside 1 to 60 MHz.
    VNASetFreq(sim.link, 1300000);
    VNASweep(sim.link, sim.state, 730000, 80, {}, data);
    VNAStop(sim.link);
    // The worst relative error |z / truth - 1| over all 80 points must stay under 1 %.
    double worst = 0;
    for (int k = 0; k < 80; ++k) {
      const int32_t f = 1300000 + k * 730000;
      const TRectComplex z = loaded.Cvt(f, data[size_t(k)]);
      worst =
          std::max(worst, std::abs(std::complex<double>(z.Re, z.Im) / truth->Impedance(f) - 1.0));
    }
    QVERIFY2(worst < 0.01, qPrintable(QString::number(worst)));
  }

  void portFailureDuringAStepIsShownAndTheWizardStaysUsable() {
    // The third argument is named unplugAfter: the simulated port fails after 10, partway through
    // the step.
    VnaSim sim("open", 0, /*unplugAfter=*/10);
    TfrmCalibration w(sim.runner, sim.state);
    w.show();
    // 1000 to 2000 by 10 asks for 101 points.
    SetEntries(&w, "1000", "2000", "10");
    MessageCatcher messages;
    StepAndWait(&w, "btnStep1");
    // The port failure is shown as exactly one message containing "lost". The step keeps no data,
    // and Step 2, Cancel and the window are usable again.
    QCOMPARE(messages.Texts().size(), 1);
    QVERIFY2(messages.Texts()[0].contains("lost"), qPrintable(messages.Texts()[0]));
    QVERIFY(w.DataOpen().empty());
    QVERIFY(!ProgressForm());
    QVERIFY(w.isEnabled());
    QVERIFY(Child<QPushButton>(&w, "btnStep2")->isEnabled());
    QVERIFY(Child<QPushButton>(&w, "btnCancel")->isEnabled());
    QVERIFY(!w.Busy());
  }

  // Aborting a step (as closing the program does) ends its sweep at once: the rest of the
  // sweep is read out and the device switched off, no message, the step keeps no data, and
  // the next step reads cleanly.
  void abortWithinAStep() {
    VnaSim sim("open", SerialLink::kDefaultBaud);
    TfrmCalibration w(sim.runner, sim.state);
    w.show();
    // 1000 to 60000 by 50 gives 59000 / 50 + 1 = 1181 points, the count the clean rerun below must
    // store.
    SetEntries(&w, "1000", "60000", "50");
    MessageCatcher messages;
    QTest::mouseClick(Child<QPushButton>(&w, "btnStep1"), Qt::LeftButton);
    // Busy is already set when the click returns, before any sweep data arrives.
    QVERIFY(w.Busy());
    // Waits until the progress label shows a frequency, so the abort lands inside the sweep, not
    // before it.
    QTRY_VERIFY(ProgressForm() && ProgressForm()->Label1()->text().endsWith("MHz"));
    sim.runner.Abort();
    QTRY_VERIFY_WITH_TIMEOUT(!w.Busy(), 30000);
    QVERIFY(messages.Texts().isEmpty());
    QVERIFY(w.DataOpen().empty());
    // An aborted step does not get the finished-step icon and stays available.
    QVERIFY(Child<QPushButton>(&w, "btnStep1")->icon().isNull());
    QVERIFY(Child<QPushButton>(&w, "btnStep1")->isEnabled());
    QVERIFY(!ProgressForm());
    // After the abort, the last command the device received is the stop.
    QTRY_COMPARE(sim.Log().constLast(), QString("o"));
    StepAndWait(&w, "btnStep1");
    QCOMPARE(int(w.DataOpen().size()), 1181);
    QVERIFY(messages.Texts().isEmpty());
  }

  void cancelChangesNothing() {
    VnaSim sim;
    ModalAnswerer<TfrmCalibration> cancel([](TfrmCalibration* w) {
      SetEntries(w, "1000", "2000", "100");
      for (const char* step : {"btnStep1", "btnStep2", "btnStep3"})
        StepAndWait(w, step);
      QTest::mouseClick(Child<QPushButton>(w, "btnCancel"), Qt::LeftButton);
    });
    TVNACalibrationData current;
    // A non-empty current calibration, so the == check can show that Cancel left it untouched.
    current.SetGrid(1000, 2000, 500);
    const TVNACalibrationData before = current;
    QString fileName = "old.cvna";
    QVERIFY(!RunNewCalibration(sim, current, fileName));
    QVERIFY(current == before);
    QCOMPARE(fileName, QString("old.cvna"));
    QVERIFY(!sim.Log().contains("o")); // a cancelled wizard sends no stop
  }

  void cancelledSaveDialogDiscardsTheCalibration() {
    VnaSim sim;
    // An empty answer stands for the user cancelling the save dialog.
    FileDialogAnswer files{QString()};
    ModalAnswerer<TfrmCalibration> drive([](TfrmCalibration* w) {
      SetEntries(w, "1000", "2000", "100");
      // Save is pressed through StepAndWait as well, which waits until Busy clears after the
      // dialog.
      for (const char* step : {"btnStep1", "btnStep2", "btnStep3", "btnOK"})
        StepAndWait(w, step);
    });
    TVNACalibrationData current;
    QString fileName;
    QVERIFY(!RunNewCalibration(sim, current, fileName));
    // The dialog was shown exactly once; with no path chosen, nothing reaches the callback.
    QCOMPARE(files.Count(), 1);
    QVERIFY(current.CalibB.empty());
    QVERIFY(fileName.isEmpty());
  }

  // "Open ...": a good file becomes current; a refused one changes nothing.
  void openCalibration() {
    QTemporaryDir dir;
    TVNACalibrationData good;
    // 1000 to 2000 by 200 gives six points, matching the six terms assigned to each vector.
    good.SetGrid(1000, 2000, 200);
    good.CalibB.assign(6, {0.5, -12.25});
    good.CalibC.assign(6, {0, 0.01});
    good.CalibD.assign(6, {1, 0});
    const QString goodPath = dir.filePath("good.cvna");
    good.SaveToFile(goodPath.toStdString());
    const QString badPath = dir.filePath("bad.cvna");
    {
      QFile f(badPath);
      QVERIFY(f.open(QIODevice::WriteOnly));
      // Lines end in CR LF. CalibC holds seven pairs while the grid and the other two terms have
      // six.
      f.write("FreqMin=1000\r\nFreqMax=2000\r\nFreqStep=200\r\nCalibB=0/0;0/0;0/0;0/0;0/0;0/0\r\n"
              "CalibC=0/0;0/0;0/0;0/0;0/0;0/0;0/0\r\nCalibD=0/0;0/0;0/0;0/0;0/0;0/0\r\n");
    }

    TVNACalibrationData current;
    QString fileName = "old.cvna";
    {
      FileDialogAnswer files(badPath);
      MessageCatcher messages;
      // A refused file returns false, shows one message, and leaves both current and fileName as
      // they were.
      QVERIFY(!OpenCalibration(nullptr, dir.path(), current, fileName));
      QCOMPARE(messages.Texts(), QStringList{"Invalid calibration file"});
      QVERIFY(current.CalibB.empty());
      QCOMPARE(fileName, QString("old.cvna"));
    }
    {
      FileDialogAnswer files(goodPath);
      // A good file returns true, becomes current, and fileName becomes its path. Terms are
      // compared within SameTerms' tolerance, since they pass through the file's text.
      QVERIFY(OpenCalibration(nullptr, dir.path(), current, fileName));
      QCOMPARE(fileName, goodPath);
      QVERIFY(SameTerms(current, good));
    }
  }
};

QTEST_MAIN(CalWizardTest)
#include "calwizard_test.moc"
