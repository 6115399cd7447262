// The progress window: nesting, widening, the abort flag, the windows it disables, the title
// and minimised state it borrows from the main window.

#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "jobrunner.h"
#include "progressdlg.h"
#include "serial/fakelink.h"

using rf::HideProgress;
using rf::ProgressAborted;
using rf::ProgressForm;
using rf::SetProgress;
using rf::SetProgressText;
using rf::ShowProgress;

// Tests of the process-wide progress window reached through ShowProgress, HideProgress and
// ProgressForm. Each case runs between init and cleanup, with a shown main window and a second
// top-level window.
class ProgressDlgTest : public QObject {
  Q_OBJECT

private:
  QMainWindow* main_ = nullptr;
  QWidget* other_ = nullptr;

  // Width of a text in the label's font, used to predict how far the window widens. It reads the
  // label of ProgressForm, so a progress window must be showing.
  static int TextWidth(const QString& text) {
    return QFontMetrics(ProgressForm()->Label1()->font()).horizontalAdvance(text);
  }

private slots:
  // Waiting for the main window to be exposed makes the disable, minimise and title checks act on
  // a really shown window.
  void init() {
    main_ = new QMainWindow;
    main_->setWindowTitle("Ohmfinch");
    main_->setGeometry(100, 100, 800, 500);
    main_->show();
    other_ = new QWidget;
    other_->setWindowTitle("Other");
    other_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_));
  }

  // Hiding until no window is left means that a case failing between nested shows leaks neither
  // the window nor the disabled windows into the next case.
  void cleanup() {
    while (ProgressForm())
      HideProgress();
    delete other_;
    delete main_;
  }

  // Shows and hides are counted. Only the hide that matches the first show removes the window, and
  // while nested the inner title replaces the outer one.
  void nestedShowsCloseOnlyOnTheOutermostHide() {
    HideProgress(); // without a window: nothing happens, and it must not count
    QVERIFY(!ProgressForm());

    ShowProgress("Calibration");
    ShowProgress("Inner");
    QCOMPARE(ProgressForm()->windowTitle(), QString("Inner"));
    HideProgress();
    QVERIFY(ProgressForm());
    QVERIFY(ProgressForm()->isVisible());
    HideProgress();
    QVERIFY(!ProgressForm());

    ShowProgress("Again"); // the earlier stray hide did not leave the count below zero
    HideProgress();
    QVERIFY(!ProgressForm());
  }

  // ProgressScope pairs a show with a hide when it is destroyed, so unwinding from the exception
  // must remove the window.
  void scopeHidesOnError() {
    try {
      rf::ProgressScope scope("Calibration");
      QVERIFY(ProgressForm());
      throw std::runtime_error("sweep failed");
    } catch (const std::runtime_error&) {
    }
    QVERIFY(!ProgressForm());
  }

  // Windows stay disabled through the whole nested span and are enabled again only at the
  // outermost hide. A window that was disabled before the show stays disabled.
  void otherWindowsAreDisabledThenEnabled() {
    auto* alreadyDisabled = new QWidget;
    alreadyDisabled->show();
    alreadyDisabled->setEnabled(false);

    ShowProgress("Calibration");
    QVERIFY(!main_->isEnabled());
    QVERIFY(!other_->isEnabled());
    QVERIFY(ProgressForm()->isEnabled());
    ShowProgress("Nested");
    HideProgress();
    QVERIFY(!main_->isEnabled()); // still working
    HideProgress();
    QVERIFY(main_->isEnabled());
    QVERIFY(other_->isEnabled());
    QVERIFY(!alreadyDisabled->isEnabled()); // not ours to enable
    delete alreadyDisabled;
  }

  // The demo's simulator panel is a tool window: it stays usable while the progress shows.
  void toolWindowsStayEnabled() {
    // A Qt::Tool window stays enabled, and the progress window is non-modal, so the panel keeps
    // taking input while the progress shows.
    QWidget panel(nullptr, Qt::Tool);
    panel.show();
    ShowProgress("Calibration");
    QVERIFY(!main_->isEnabled());
    QVERIFY(panel.isEnabled());
    QVERIFY(ProgressForm()->windowModality() == Qt::NonModal);
    HideProgress();
  }

  // A job's progress: the job's texts and fraction, abort aborts the job, the window goes
  // when the job has ended.
  void viewOfARunnersJob() {
    rf::FakeLink link;
    rf::TJobRunner runner(link);
    rf::ShowJobProgress(runner, "Calibration", "Abort");
    // The job reports one text at 0.35 and then sleeps in a loop through its cancel token. It
    // therefore ends only when abort cancels it.
    runner.Start("Step", [&](rf::TJobContext& ctx) {
      ctx.Progress("12.5 MHz", 0.35);
      for (;;)
        ctx.Cancel().SleepFor(1000);
    });
    QVERIFY(ProgressForm());
    QCOMPARE(ProgressForm()->windowTitle(), QString("Calibration"));
    // The text comes from the job asynchronously, hence the retrying comparison. The fraction 0.35
    // shows as 35 on a 0 .. 100 bar.
    QTRY_COMPARE(ProgressForm()->Label1()->text(), QString("12.5 MHz"));
    QCOMPARE(ProgressForm()->ProgressBar1()->value(), 35);
    QVERIFY(runner.Busy());
    QTest::mouseClick(ProgressForm()->btnAbort(), Qt::LeftButton);
    // Abort cancels the job. Once the runner stops, the window is gone and the main window is
    // enabled again, without any explicit hide.
    QTRY_VERIFY(!runner.Busy());
    QVERIFY(!ProgressForm());
    QVERIFY(main_->isEnabled());
  }

  // Without an abort caption the button stays hidden and the window is 102 pixels high. With a
  // caption the button shows and the window is 150 pixels high.
  void abortButtonAndHeight() {
    ShowProgress("Calibration");
    QVERIFY(ProgressForm()->btnAbort()->isHidden());
    QCOMPARE(ProgressForm()->height(), 102);
    HideProgress();

    ShowProgress("Optimization", "Abort");
    QPushButton* abort = ProgressForm()->btnAbort();
    QVERIFY(abort->isVisible());
    QCOMPARE(abort->text(), QString("Abort"));
    QCOMPARE(ProgressForm()->height(), 150);
    QVERIFY(!ProgressAborted());
    QTest::mouseClick(abort, Qt::LeftButton);
    QVERIFY(ProgressAborted());
    SetProgressText("Found solution 3");
    QVERIFY(ProgressAborted()); // stays set until the next show
    ShowProgress("Optimization", "Abort");
    QVERIFY(!ProgressAborted());
    HideProgress();
    HideProgress();
  }

  // Before any text, the label shows dots and the bar's maximum is 0, which draws a moving block.
  // SetProgressText leaves the bar that way, and only SetProgress with a percentage switches it to
  // 0 .. 100.
  void textAndBar() {
    SetProgress("ignored", 50); // no window: nothing happens
    QVERIFY(!ProgressForm());
    ShowProgress("Calibration");
    QProgressBar* bar = ProgressForm()->ProgressBar1();
    QCOMPARE(ProgressForm()->Label1()->text(), QString(".................."));
    QCOMPARE(bar->maximum(), 0); // moving block
    SetProgressText("1.0 MHz");
    QCOMPARE(bar->maximum(), 0);
    SetProgress("1.5 MHz", 40);
    QCOMPARE(ProgressForm()->Label1()->text(), QString("1.5 MHz"));
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 40);
    ShowProgress("Nested"); // a nested show starts with dots again
    QCOMPARE(ProgressForm()->Label1()->text(), QString(".................."));
    HideProgress();
    HideProgress();
  }

  // The window widens to the text width plus 20 and keeps its centre within one pixel. It never
  // narrows for a shorter text, and it is capped at the screen width less 100.
  void widensAboutTheCentreAndNeverShrinks() {
    ShowProgress("Calibration");
    rf::TProgressDlgForm* form = ProgressForm();
    const int startWidth = form->width();
    const int centre = form->x() + form->width() / 2;

    SetProgressText("short");
    QCOMPARE(form->width(), startWidth);

    const QString longer = QString("Found solution ").repeated(4);
    const int wanted = TextWidth(longer) + 20;
    QVERIFY(wanted > startWidth);
    SetProgressText(longer);
    QCOMPARE(form->width(), wanted);
    QVERIFY(qAbs(form->x() + form->width() / 2 - centre) <= 1);
    QCOMPARE(form->Label1()->text(), longer);

    SetProgress("short", 10);
    QCOMPARE(form->width(), wanted);

    const int limit = form->screen()->geometry().width() - 100;
    SetProgressText(QString("x").repeated(2000));
    QCOMPARE(form->width(), limit);
    QVERIFY(qAbs(form->x() + form->width() / 2 - centre) <= 1);
    HideProgress();
  }

  void cannotBeClosedOrResized() {
    ShowProgress("Calibration");
    // close() returning false means that the close was refused. Equal minimum and maximum sizes
    // fix the window's size.
    QVERIFY(!ProgressForm()->close());
    QVERIFY(ProgressForm()->isVisible());
    QCOMPARE(ProgressForm()->minimumSize(), ProgressForm()->maximumSize());
    HideProgress();
  }

  // Minimising the progress window minimises the main window as well and copies each new progress
  // text into the main title. The hide restores both the state and the title.
  void minimiseShowsTheProgressAsTheProgramTitle() {
    ShowProgress("Calibration");
    SetProgressText("12.5 MHz");
    ProgressForm()->showMinimized();
    QTRY_VERIFY(main_->isMinimized());
    QCOMPARE(main_->windowTitle(), QString("12.5 MHz"));
    SetProgressText("13.0 MHz");
    QCOMPARE(main_->windowTitle(), QString("13.0 MHz"));
    HideProgress();
    QVERIFY(!main_->isMinimized());
    QCOMPARE(main_->windowTitle(), QString("Ohmfinch"));
  }

  // Restoring the main window brings the progress window back from minimised and puts the main
  // title back.
  void restoringTheProgramBringsBackTheProgress() {
    ShowProgress("Calibration");
    ProgressForm()->showMinimized();
    QTRY_VERIFY(main_->isMinimized());
    main_->showNormal();
    QTRY_VERIFY(!ProgressForm()->isMinimized());
    QCOMPARE(main_->windowTitle(), QString("Ohmfinch"));
    HideProgress();
  }

  // Saves grabs of the window with and without the abort button to the temporary directory. Only
  // the success of each save is checked.
  void pictures() {
    ShowProgress("Optimization", "Abort");
    SetProgressText("Found solution 12");
    QVERIFY(ProgressForm()->grab().save(QDir::temp().filePath("progressdlg_abort.png")));
    HideProgress();
    ShowProgress("Calibration");
    SetProgress("12.5 MHz", 35);
    QVERIFY(ProgressForm()->grab().save(QDir::temp().filePath("progressdlg.png")));
    HideProgress();
  }
};

QTEST_MAIN(ProgressDlgTest)
#include "progressdlg_test.moc"
