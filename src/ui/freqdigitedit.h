#pragma once
// The digit-by-digit frequency editor: a large read-out of a frequency edit's value, shown
// under the edit while it has the focus. Turning the mouse wheel over a digit adds or takes
// one unit of that digit; a double click on a digit clears every digit to its right. The
// value stays within the range the host gives and is written back to the edit.
//
// The read-out groups the digits with dots ("005.000.000" for groups {3, 3, 3}); the host
// chooses the groups, so one widget serves every frequency field of both programs.

#include <QFrame>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;

namespace rf {

class TFreqDigitEdit : public QFrame {
  Q_OBJECT
public:
  // `host` is the widget the overlay is placed in (the window's central widget).
  explicit TFreqDigitEdit(QWidget* host, std::vector<int> groups = {3, 3, 3});

  // Shows the overlay under `edit` whenever it has the focus.
  void Attach(QLineEdit* edit);
  // The lowest and highest value, asked at each change (it may follow the window's mode).
  void SetRange(std::function<std::pair<int64_t, int64_t>()> range) { range_ = std::move(range); }

  QLabel* Label() const { return label_; }
  // The attached edit that has the focus, or nullptr.
  QLineEdit* Edit() const { return edit_; }

  // The read-out of an edit's text: a value that is not a whole number >= 0 reads as 0.
  QString Text(const QString& editText) const;
  // Unit of the digit in read-out column `col`; 0 for a dot or outside.
  int64_t Weight(int col) const;

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void SetValue(int64_t value);
  int64_t Value() const;
  int Column(QPoint pos) const;

  std::vector<int> groups_;
  std::function<std::pair<int64_t, int64_t>()> range_;
  QLabel* label_ = nullptr;
  QLineEdit* edit_ = nullptr;
  std::vector<QLineEdit*> attached_;
};

} // namespace rf
