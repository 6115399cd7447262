#pragma once
// Progress window for long operations that run on the GUI thread (calibration sweeps, detector
// calibration, crystal measurement, the matching optimiser): a title, one line of text, a bar
// and, where the work can be stopped, an abort button. While it is shown, the program's other
// windows are disabled. Calls nest; only the outermost HideProgress closes the window.
// GUI thread only.

#include <QString>

namespace rf {

// Opens the window (or re-titles it when already open) and clears the abort flag. With an
// abort caption the button is shown with that caption; an empty caption hides it.
void ShowProgress(const QString& title, const QString& abortCaption = QString());
// Changes the text line (widening the window when needed) and lets events run once.
void SetProgressText(const QString& text);
// Same, and switches the bar from the moving block to a normal bar at `percent` (0..100).
void SetProgress(const QString& text, int percent);
// Ends one ShowProgress; the last one closes the window and re-enables the other windows.
void HideProgress();
// Whether the abort button was pressed since the last ShowProgress.
bool ProgressAborted();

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

} // namespace rf
