#include "freqdigitedit.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

#include "text/numtext.h"

namespace rf {

TFreqDigitEdit::TFreqDigitEdit(QWidget* host, std::vector<int> groups)
    : QFrame(host), groups_(std::move(groups)) {
  setObjectName("pnFreqEdit");
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(2, 2, 2, 2);
  label_ = new QLabel(Text("0"), this);
  label_->setObjectName("lbFreqEdit");
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSize(18);
  f.setBold(true);
  label_->setFont(f);
  label_->setMargin(0);
  label_->setIndent(0);
  label_->installEventFilter(this);
  h->addWidget(label_);
  hide();
}

void TFreqDigitEdit::Attach(QLineEdit* edit) {
  attached_.push_back(edit);
  edit->installEventFilter(this);
  connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& t) {
    if (edit == edit_)
      label_->setText(Text(t));
  });
}

QString TFreqDigitEdit::Text(const QString& editText) const {
  int32_t v = 0;
  if (!text::TryStrToInt(editText.toStdString(), v) || v < 0)
    v = 0;
  return QString::fromStdString(text::ZeroPadGroups(v, groups_));
}

int64_t TFreqDigitEdit::Weight(int col) const {
  // Columns from the right: digits of the last group first, one dot between groups.
  int width = 0;
  for (int g : groups_)
    width += g;
  width += static_cast<int>(groups_.size()) - 1;
  if (col < 0 || col >= width)
    return 0;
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

int64_t TFreqDigitEdit::Value() const {
  QString digits = label_->text();
  digits.remove('.');
  bool ok = false;
  const int64_t v = digits.toLongLong(&ok);
  return ok ? v : 0;
}

void TFreqDigitEdit::SetValue(int64_t value) {
  const auto [lo, hi] =
      range_ ? range_() : std::pair<int64_t, int64_t>{0, std::numeric_limits<int32_t>::max()};
  value = std::clamp<int64_t>(value, lo, hi);
  label_->setText(QString::fromStdString(text::ZeroPadGroups(value, groups_)));
  if (edit_)
    edit_->setText(QString::number(value));
}

int TFreqDigitEdit::Column(QPoint pos) const {
  const int w = label_->fontMetrics().horizontalAdvance('0');
  return w > 0 ? (pos.x() - label_->contentsRect().left()) / w : -1;
}

bool TFreqDigitEdit::eventFilter(QObject* watched, QEvent* e) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit && std::find(attached_.begin(), attached_.end(), edit) != attached_.end()) {
    if (e->type() == QEvent::FocusIn) {
      edit_ = edit;
      label_->setText(Text(edit->text()));
      adjustSize();
      move(edit->mapTo(parentWidget(), QPoint(16, edit->height())));
      show();
      raise();
    } else if (e->type() == QEvent::FocusOut) {
      hide();
      edit_ = nullptr;
    }
  } else if (watched == label_ && edit_) {
    if (e->type() == QEvent::Wheel) {
      auto* we = static_cast<QWheelEvent*>(e);
      const int64_t w = Weight(Column(we->position().toPoint()));
      const int delta = we->angleDelta().y();
      if (w != 0 && delta != 0)
        SetValue(delta > 0 ? Value() + w : Value() - w);
      return true; // every wheel turn over the read-out is ours, also over a dot
    }
    if (e->type() == QEvent::MouseButtonDblClick) {
      const int64_t w = Weight(Column(static_cast<QMouseEvent*>(e)->position().toPoint()));
      if (w != 0)
        SetValue(Value() / w * w);
      return true;
    }
  }
  return QFrame::eventFilter(watched, e);
}

} // namespace rf
