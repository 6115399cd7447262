#include "rangepanel.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

#include "base/errors.h"
#include "session.h"

namespace rf::ohmfinch {

namespace {

// Weight of the digit at character position pos of "ddd.ddd", 0 for the point and beyond.
int32_t DigitWeight(int pos) {
  static const int32_t weights[] = {100000, 10000, 1000, 0, 100, 10, 1};
  return pos >= 0 && pos < 7 ? weights[pos] : 0;
}

} // namespace

TRangePanel::TRangePanel(TSession& session, QWidget* host,
                         std::function<void(const std::function<void()>&)> guard)
    : QObject(host), session_(session), host_(host), guard_(std::move(guard)) {
  BuildRangePanel();
  BuildFreqEditor();
}

void TRangePanel::BuildRangePanel() {
  gbFreqRange = new QGroupBox(QStringLiteral(" Frequency range "), host_);
  gbFreqRange->setObjectName(QStringLiteral("gbFreqRange"));
  gbFreqRange->setAutoFillBackground(true);
  auto* grid = new QGridLayout(gbFreqRange);
  auto edit = [&](QLineEdit*& e, const char* name, const QString& label, int row) {
    auto* l = new QLabel(label, gbFreqRange);
    e = new QLineEdit(gbFreqRange);
    e->setObjectName(QLatin1String(name));
    e->setMaximumWidth(90);
    l->setBuddy(e);
    grid->addWidget(l, row, 0);
    grid->addWidget(e, row, 1);
    connect(e, &QLineEdit::returnPressed, this, [this] { guard_([this] { Apply(); }); });
  };
  edit(edStartFreq, "edStartFreq", QStringLiteral("Start, kHz"), 0);
  edit(edStopFreq, "edStopFreq", QStringLiteral("Stop, kHz"), 1);
  edit(edPoints, "edPoints", QStringLiteral("Points"), 2);
  btnFreqRangeOK = new QToolButton(gbFreqRange);
  btnFreqRangeOK->setObjectName(QStringLiteral("btnFreqRangeOK"));
  btnFreqRangeOK->setText(QStringLiteral("OK"));
  SpeedButton9 = new QToolButton(gbFreqRange);
  SpeedButton9->setObjectName(QStringLiteral("SpeedButton9"));
  SpeedButton9->setText(QStringLiteral("Cancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnFreqRangeOK);
  buttons->addWidget(SpeedButton9);
  grid->addLayout(buttons, 3, 0, 1, 2);
  connect(btnFreqRangeOK, &QToolButton::clicked, this, [this] { guard_([this] { Apply(); }); });
  connect(SpeedButton9, &QToolButton::clicked, gbFreqRange, &QWidget::hide);
  gbFreqRange->adjustSize();
  gbFreqRange->hide();
  edStartFreq->installEventFilter(this);
  edStopFreq->installEventFilter(this);
}

void TRangePanel::BuildFreqEditor() {
  auto* frame = new QFrame(host_);
  pnFreqEdit = frame;
  pnFreqEdit->setObjectName(QStringLiteral("pnFreqEdit"));
  frame->setFrameShape(QFrame::Box);
  pnFreqEdit->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(pnFreqEdit);
  row->setContentsMargins(4, 2, 4, 2);
  lbFreqEdit = new QLabel(pnFreqEdit);
  lbFreqEdit->setObjectName(QStringLiteral("lbFreqEdit"));
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setBold(true);
  f.setPointSize(16);
  lbFreqEdit->setFont(f);
  lbFreqEdit->setMargin(0);
  lbFreqEdit->setIndent(0);
  lbFreqEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lbFreqEdit->setToolTip(QStringLiteral("Wheel: change the digit; double-click: clear below it"));
  lbFreqEdit->installEventFilter(this);
  row->addWidget(lbFreqEdit);
  row->addWidget(new QLabel(QStringLiteral("kHz"), pnFreqEdit));
  pnFreqEdit->hide();
}

void TRangePanel::Toggle(QWidget* anchor) {
  if (gbFreqRange->isVisible()) {
    gbFreqRange->hide();
    return;
  }
  ShowRange();
  gbFreqRange->adjustSize();
  gbFreqRange->move(anchor->mapTo(host_, QPoint(0, anchor->height())));
  gbFreqRange->show();
  gbFreqRange->raise();
}

void TRangePanel::ShowRange() {
  edStartFreq->setText(QString::number(session_.range_start));
  edStopFreq->setText(QString::number(session_.range_stop));
  edPoints->setText(QString::number(session_.range_points));
}

void TRangePanel::Apply() {
  const TVNACalibrationData& cal = session_.Calibration();
  const int32_t start = text::StrToInt(edStartFreq->text().toStdString());
  const int32_t stop = text::StrToInt(edStopFreq->text().toStdString());
  const int32_t points = text::StrToInt(edPoints->text().toStdString());
  if (start < cal.FreqMin)
    throw Error("Invalid start freq");
  if (stop > cal.FreqMax)
    throw Error("Invalid stop freq");
  if (stop < start)
    throw Error("Invalid start/stop freq");
  if (points <= 0)
    throw Error("Invalid points count");
  session_.range_start = start;
  session_.range_stop = stop;
  session_.range_points = points;
  gbFreqRange->hide();
  pnFreqEdit->hide();
  emit RangeChanged();
}

void TRangePanel::ShowFreqEditor(QLineEdit* edit) {
  FreqEdit = edit;
  const int32_t v = text::StrToIntDef(edit->text().toStdString(), 0);
  lbFreqEdit->setText(QString::fromStdString(text::ZeroPadGroups(v, {3, 3})));
  pnFreqEdit->adjustSize();
  pnFreqEdit->move(edit->mapTo(host_, QPoint(16, edit->height())));
  pnFreqEdit->show();
  pnFreqEdit->raise();
}

int32_t TRangePanel::LabelValue() const {
  QString digits = lbFreqEdit->text();
  digits.remove('.');
  return text::StrToIntDef(digits.toStdString(), 0);
}

void TRangePanel::SetEditorValue(int32_t value) {
  lbFreqEdit->setText(QString::fromStdString(text::ZeroPadGroups(value, {3, 3})));
  if (FreqEdit != nullptr)
    FreqEdit->setText(QString::number(value));
}

int TRangePanel::CharPos(int x) const {
  const int w = lbFreqEdit->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  return w > 0 ? x / w : -1;
}

bool TRangePanel::DigitWheel(int pos, int direction) {
  const int32_t weight = DigitWeight(pos);
  if (FreqEdit == nullptr || weight == 0)
    return false;
  const TVNACalibrationData& cal = session_.Calibration();
  const int64_t v = LabelValue();
  const int64_t next = direction > 0 ? std::min<int64_t>(v + weight, cal.FreqMax)
                                     : std::max<int64_t>(v - weight, cal.FreqMin);
  SetEditorValue(static_cast<int32_t>(next));
  return true;
}

bool TRangePanel::DigitDoubleClick(int pos) {
  const int32_t weight = DigitWeight(pos);
  if (FreqEdit == nullptr || weight == 0)
    return false;
  const int32_t v = LabelValue();
  SetEditorValue(std::max(v - v % weight, session_.Calibration().FreqMin));
  return true;
}

bool TRangePanel::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edStartFreq || watched == edStopFreq) {
    if (e->type() == QEvent::FocusIn) {
      ShowFreqEditor(static_cast<QLineEdit*>(watched));
    } else if (e->type() == QEvent::FocusOut) {
      FreqEdit = nullptr;
      pnFreqEdit->hide();
    }
  } else if (watched == lbFreqEdit) {
    if (e->type() == QEvent::Wheel) {
      auto* w = static_cast<QWheelEvent*>(e);
      const int dy = w->angleDelta().y();
      if (dy != 0)
        DigitWheel(CharPos(int(w->position().x())), dy > 0 ? 1 : -1);
      return true; // the wheel over the label is ours
    }
    if (e->type() == QEvent::MouseButtonDblClick) {
      DigitDoubleClick(CharPos(static_cast<QMouseEvent*>(e)->pos().x()));
      return true;
    }
  }
  return QObject::eventFilter(watched, e);
}

} // namespace rf::ohmfinch
