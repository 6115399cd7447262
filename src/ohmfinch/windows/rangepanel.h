#pragma once
// The main window's sweep range: the panel that drops down under the range button (start and
// stop in kHz, the number of intervals) and the digit-by-digit editor that appears under the
// start or stop entry while it has the focus (the wheel changes the digit under the pointer, a
// double-click clears the digits below it). Limits come from the calibration in use.

#include <QObject>
#include <functional>

class QGroupBox;
class QLineEdit;
class QToolButton;
class QWidget;

namespace rf {
class TFreqDigitEdit;
}

namespace rf::ohmfinch {

class TSession;

class TRangePanel : public QObject {
  Q_OBJECT
public:
  // The panels are children of `host` (floating over its contents). `guard` runs an action
  // and shows its error.
  TRangePanel(TSession& session, QWidget* host,
              std::function<void(const std::function<void()>&)> guard);

  // Shows the panel under `anchor` with the current range, or hides it when shown.
  void Toggle(QWidget* anchor);
  // Puts the session's range into the entries.
  void ShowRange();
  // The range of the entries, checked against the calibration; throws the message.
  void Apply();

signals:
  // The session's range changed through the panel.
  void RangeChanged();

private:
  void BuildRangePanel();
  void BuildFreqEditor();

  TSession& session_;
  QWidget* host_;
  std::function<void(const std::function<void()>&)> guard_;
  QGroupBox* gbFreqRange = nullptr;
  QLineEdit* edStartFreq = nullptr;
  QLineEdit* edStopFreq = nullptr;
  QLineEdit* edPoints = nullptr;
  QToolButton* btnFreqRangeOK = nullptr;
  QToolButton* SpeedButton9 = nullptr;
  TFreqDigitEdit* pnFreqEdit = nullptr; // the digit editor under the start or stop entry
};

} // namespace rf::ohmfinch
