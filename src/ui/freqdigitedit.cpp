/*
 * Shows a frequency as zero-padded digit groups separated by dots and lets the mouse edit it digit
 * by digit. A wheel turn or double click is turned into a read-out column (Column), then into that
 * column's decimal weight (Weight), and the new value goes through Edit, which clamps it to the
 * host's range, shows it and emits ValueEdited. TFreqDigitEdit hosts one such label in a hidden
 * frame and watches its attached line edits through an event filter. edit_ links the two: it is
 * set while an attached edit has the focus, text typed there is mirrored into the label, and label
 * edits are written back into that edit.
 */
#include "freqdigitedit.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

#include "text/numtext.h"

namespace rf {

// ---- The read-out -------------------------------------------------------------------------

TFreqDigitLabel::TFreqDigitLabel(QWidget* parent, std::vector<int> groups)
    : QLabel(parent), groups_(std::move(groups)) {
  setObjectName("lbFreqEdit");
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setStyleHint(QFont::Monospace);
  f.setPointSize(18);
  f.setBold(true);
  setFont(f);
  setMargin(0);
  setIndent(0);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setText(Text("0"));
}

void TFreqDigitLabel::ShowValue(int64_t value) {
  setText(QString::fromStdString(text::ZeroPadGroups(value, groups_)));
}

int64_t TFreqDigitLabel::Value() const {
  QString digits = text();
  // The dots are only grouping, so "005.000.000" parses as 5000000; text that does not parse reads
  // as 0.
  digits.remove('.');
  bool ok = false;
  const int64_t v = digits.toLongLong(&ok);
  return ok ? v : 0;
}

QString TFreqDigitLabel::Text(const QString& editText) const {
  int32_t v = 0;
  // Invalid or negative text shows as all zeros instead of being rejected.
  if (!text::TryStrToInt(editText.toStdString(), v) || v < 0)
    v = 0;
  return QString::fromStdString(text::ZeroPadGroups(v, groups_));
}

int64_t TFreqDigitLabel::Weight(int col) const {
  // Columns from the right: digits of the last group first, one dot between groups.
  int width = 0;
  for (int g : groups_)
    width += g;
  // Example for groups {3, 3, 3}: 9 digits and 2 dots make 11 columns.
  width += static_cast<int>(groups_.size()) - 1;
  if (col < 0 || col >= width)
    return 0;
  // Worked for {3, 3, 3}: column 10 has fromRight 0, so its weight is 1. Column 7 has fromRight 3,
  // which is a dot. Column 6 has fromRight 4; after skipping the last group and its dot this
  // leaves 0 with power 3, giving 1000.
  int fromRight = width - 1 - col, power = 0;
  for (auto g = groups_.rbegin(); g != groups_.rend(); ++g) {
    if (fromRight < *g) {
      int64_t w = 1;
      for (int k = 0; k < power + fromRight; ++k)
        w *= 10;
      return w;
    }
    if (fromRight == *g)
      return 0; // the dot before this group
    fromRight -= *g + 1;
    power += *g;
  }
  return 0;
}

int TFreqDigitLabel::Column(QPointF pos) const {
  // This assumes every character is as wide as '0', which holds for the fixed-pitch font set in
  // the constructor. A point left of the contents gives -1, and Weight turns that into 0.
  const int w = fontMetrics().horizontalAdvance('0');
  const double rel = pos.x() - contentsRect().left();
  return w > 0 && rel >= 0 ? static_cast<int>(std::floor(rel / w)) : -1;
}

void TFreqDigitLabel::Edit(int64_t value) {
  const auto [lo, hi] =
      range_ ? range_() : std::pair<int64_t, int64_t>{0, std::numeric_limits<int32_t>::max()};
  value = std::clamp<int64_t>(value, lo, hi);
  ShowValue(value);
  emit ValueEdited(value);
}

void TFreqDigitLabel::wheelEvent(QWheelEvent* e) {
  const int64_t w = Weight(Column(e->position()));
  const int delta = e->angleDelta().y();
  if (w != 0 && delta != 0)
    Edit(delta > 0 ? Value() + w : Value() - w);
  e->accept(); // every wheel turn over the read-out is ours, also over a dot
}

void TFreqDigitLabel::mouseDoubleClickEvent(QMouseEvent* e) {
  const int64_t w = Weight(Column(e->position()));
  if (w != 0)
    Edit(Value() / w * w);
  e->accept();
}

// ---- The overlay under an edit --------------------------------------------------------------

TFreqDigitEdit::TFreqDigitEdit(QWidget* host, std::vector<int> groups, const QString& unit)
    : QFrame(host) {
  setObjectName("pnFreqEdit");
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(2, 2, 2, 2);
  label_ = new TFreqDigitLabel(this, std::move(groups));
  h->addWidget(label_);
  if (!unit.isEmpty())
    h->addWidget(new QLabel(unit, this));
  connect(label_, &TFreqDigitLabel::ValueEdited, this, [this](qint64 value) {
    // setText does not emit textEdited, so writing the value back does not feed it into the label
    // again.
    if (edit_)
      edit_->setText(QString::number(value));
  });
  // The frame stays hidden until an attached edit gets the focus.
  hide();
}

void TFreqDigitEdit::Attach(QLineEdit* edit) {
  attached_.push_back(edit);
  edit->installEventFilter(this);
  connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& t) {
    // Every attached edit has its own connection, so text from an edit without the focus is
    // ignored.
    if (edit == edit_)
      label_->setText(label_->Text(t));
  });
}

bool TFreqDigitEdit::eventFilter(QObject* watched, QEvent* e) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit && std::find(attached_.begin(), attached_.end(), edit) != attached_.end()) {
    if (e->type() == QEvent::FocusIn) {
      edit_ = edit;
      label_->setText(label_->Text(edit->text()));
      // The frame is sized to its contents and placed 16 px right of the edit's left edge, just
      // below it, in the host's coordinates. raise() keeps it above sibling widgets.
      adjustSize();
      move(edit->mapTo(parentWidget(), QPoint(16, edit->height())));
      show();
      raise();
    } else if (e->type() == QEvent::FocusOut) {
      hide();
      edit_ = nullptr;
    }
  }
  // The event is passed on, so the edit still handles its own focus changes.
  return QFrame::eventFilter(watched, e);
}

} // namespace rf
