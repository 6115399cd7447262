#pragma once
// The digit-by-digit frequency editor.
//
// TFreqDigitLabel is the read-out itself: a frequency with its digits grouped by dots
// ("005.000.000" for groups {3, 3, 3}). Turning the mouse wheel over a digit adds or takes one
// unit of that digit; a double click on a digit clears every digit to its right. The value
// stays within the range the host gives, and each change is reported through ValueEdited.
// The spot window shows one permanently.
//
// TFreqDigitEdit puts such a read-out under a frequency edit while the edit has the focus
// and writes each change back to the edit; the main windows' range panels use it. The host
// chooses the groups and an optional unit, so one widget serves every frequency field of both
// programs.

#include <QFrame>
#include <QLabel>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QLineEdit;

namespace rf {

class TFreqDigitLabel : public QLabel {
  Q_OBJECT
public:
  explicit TFreqDigitLabel(QWidget* parent, std::vector<int> groups = {3, 3, 3});

  // The lowest and highest value, asked at each change (it may follow the window's mode).
  void SetRange(std::function<std::pair<int64_t, int64_t>()> range) { range_ = std::move(range); }
  // Shows `value` as it is (no range check: the host shows what it measures).
  void ShowValue(int64_t value);
  int64_t Value() const;
  // The read-out of an edit's text: a value that is not a whole number >= 0 reads as 0.
  QString Text(const QString& editText) const;
  // Unit of the digit in read-out column `col`; 0 for a dot or outside.
  int64_t Weight(int col) const;

signals:
  // The user changed the value with the wheel or a double click; already shown.
  void ValueEdited(qint64 value);

protected:
  void wheelEvent(QWheelEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
  void Edit(int64_t value);
  int Column(QPointF pos) const;

  std::vector<int> groups_;
  std::function<std::pair<int64_t, int64_t>()> range_;
};

class TFreqDigitEdit : public QFrame {
  Q_OBJECT
public:
  // `host` is the widget the overlay is placed in (the window's central widget). A non-empty
  // `unit` is shown after the digits.
  explicit TFreqDigitEdit(QWidget* host, std::vector<int> groups = {3, 3, 3},
                          const QString& unit = QString());

  // Shows the overlay under `edit` whenever it has the focus.
  void Attach(QLineEdit* edit);
  void SetRange(std::function<std::pair<int64_t, int64_t>()> range) {
    label_->SetRange(std::move(range));
  }

  TFreqDigitLabel* Label() const { return label_; }
  // The attached edit that has the focus, or nullptr.
  QLineEdit* Edit() const { return edit_; }

  QString Text(const QString& editText) const { return label_->Text(editText); }
  int64_t Weight(int col) const { return label_->Weight(col); }

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  TFreqDigitLabel* label_ = nullptr;
  QLineEdit* edit_ = nullptr;
  std::vector<QLineEdit*> attached_;
};

} // namespace rf
