#pragma once
// The main window's sweep range: the panel that drops down under the range button (start and
// stop in kHz, the number of intervals) and the digit-by-digit editor that appears under the
// start or stop entry while it has the focus (the wheel changes the digit under the pointer, a
// double-click clears the digits below it). Limits come from the calibration in use.

#include <QObject>
#include <functional>

class QEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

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

  // Value of the digit editor's label after a wheel step (+1 / -1) or double-click at
  // character position pos; returns false where the position has no digit.
  bool DigitWheel(int pos, int direction);
  bool DigitDoubleClick(int pos);

signals:
  // The session's range changed through the panel.
  void RangeChanged();

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void BuildRangePanel();
  void BuildFreqEditor();
  void ShowFreqEditor(QLineEdit* edit);
  int32_t LabelValue() const;
  void SetEditorValue(int32_t value);
  int CharPos(int x) const;

  TSession& session_;
  QWidget* host_;
  std::function<void(const std::function<void()>&)> guard_;
  QLineEdit* FreqEdit = nullptr; // the range edit served by the digit editor
  QGroupBox* gbFreqRange = nullptr;
  QLineEdit* edStartFreq = nullptr;
  QLineEdit* edStopFreq = nullptr;
  QLineEdit* edPoints = nullptr;
  QToolButton* btnFreqRangeOK = nullptr;
  QToolButton* SpeedButton9 = nullptr;
  QWidget* pnFreqEdit = nullptr;
  QLabel* lbFreqEdit = nullptr;
};

} // namespace rf::ohmfinch
