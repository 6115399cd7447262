#pragma once
// Progress window for long operations (calibration sweeps, detector calibration, crystal
// measurement, the matching optimiser): a title, one line of text, a bar and, where the work
// can be stopped, an abort button. While it is shown, the program's other windows are disabled,
// except tool windows (the demo's simulator panel stays usable). Calls nest; only the outermost
// HideProgress closes the window. GUI thread only; nothing here runs the event loop.
//
// For work that is a job of a job runner, ShowJobProgress makes the window a view of the
// runner: the job's progress texts and fraction, and the abort button aborting the job.

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QObject;
class QProgressBar;
class QPushButton;

namespace rf {

class TJobRunner;

// Opens the window (or re-titles it when already open) and clears the abort flag. With an
// abort caption the button is shown with that caption; an empty caption hides it.
void ShowProgress(const QString& title, const QString& abortCaption = QString());
// Changes the text line (widening the window when needed).
void SetProgressText(const QString& text);
// Same, and switches the bar from the moving block to a normal bar at `percent` (0..100).
void SetProgress(const QString& text, int percent);
// Ends one ShowProgress; the last one closes the window and re-enables the other windows.
void HideProgress();
// Whether the abort button was pressed since the last ShowProgress.
bool ProgressAborted();

// Shows the progress window for the runner's next job and closes it when that job has ended:
// call it right before starting the job. The window follows the job's progress (a fraction
// below 0 keeps the moving block); with an abort caption its button aborts the job.
void ShowJobProgress(TJobRunner& runner, const QString& title,
                     const QString& abortCaption = QString());

// Balances ShowProgress/HideProgress on every way out of a scope, including errors.
class ProgressScope {
public:
  explicit ProgressScope(const QString& title, const QString& abortCaption = QString()) {
    ShowProgress(title, abortCaption);
  }
  ~ProgressScope() { HideProgress(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
};

// The progress window itself, created by the first ShowProgress and destroyed by the last
// HideProgress. A fixed-size top-level window with only a minimise box; closing it is ignored.
// Minimising it minimises the program's main window, whose title then shows the text line so
// that the task bar tells the progress.
class TProgressDlgForm : public QWidget {
  Q_OBJECT
public:
  static constexpr int kHeightWithAbort = 150;    // client height, abort button shown
  static constexpr int kHeightWithoutAbort = 102; // client height, no abort button
  static constexpr int kMinWidth = 260;
  static constexpr int kScreenMargin = 100; // the window stays this much narrower than the screen

  TProgressDlgForm();

  QLabel* Label1() const { return label_; }
  QProgressBar* ProgressBar1() const { return bar_; }
  QPushButton* btnAbort() const { return abort_; }

  // Sets the button caption (empty: no button) and the matching height.
  void SetAbortCaption(const QString& caption);
  // Sets the text line and widens the window about its centre when the text needs it.
  void SetText(const QString& text);

  // The window the program's title and minimised state belong to (may be null).
  void SetMainWindow(QWidget* main);
  QWidget* MainWindow() const { return main_; }

signals:
  void AbortPressed();

protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void WidenFor(const QString& text);
  int ScreenWidth() const;

  QLabel* label_;
  QProgressBar* bar_;
  QPushButton* abort_;
  QPointer<QWidget> main_;
};

// The progress window while one is shown, else nullptr (inspection, tests).
TProgressDlgForm* ProgressForm();

} // namespace rf
