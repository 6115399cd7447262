/*
 * Builds and runs the sweep-range drop-down and the digit editor over the host window. Enter in
 * any entry and OK both call Apply through the guard, so its thrown messages reach the error box.
 * Apply checks the entries against the calibration in use and writes the session's range only once
 * every check has passed, then hides both panels and emits RangeChanged. Toggle refills the
 * entries from the session each time it opens, so text that Cancel left behind is discarded.
 */
#include "rangepanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "base/errors.h"
#include "freqdigitedit.h"
#include "session.h"

namespace rf::ohmfinch {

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
  // Builds one label and entry pair on a grid row. The label is the entry's buddy, so its mnemonic
  // moves the focus there.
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
  // Cancel only hides the panel. The session keeps its range, and the next Toggle overwrites the
  // edited text.
  connect(SpeedButton9, &QToolButton::clicked, gbFreqRange, &QWidget::hide);
  gbFreqRange->adjustSize();
  gbFreqRange->hide();
}

void TRangePanel::BuildFreqEditor() {
  pnFreqEdit = new TFreqDigitEdit(host_, {3, 3}, QStringLiteral("kHz"));
  QLabel* label = pnFreqEdit->Label();
  QFont f = label->font();
  f.setPointSize(16);
  label->setFont(f);
  label->setToolTip(QStringLiteral("Wheel: change the digit; double-click: clear below it"));
  // The limits are read through a callback on each use, so they follow a change of calibration
  // without a rebuild.
  pnFreqEdit->SetRange([this] {
    const TVNACalibrationData& cal = session_.Calibration();
    return std::pair<int64_t, int64_t>{cal.FreqMin, cal.FreqMax};
  });
  pnFreqEdit->Attach(edStartFreq);
  pnFreqEdit->Attach(edStopFreq);
}

void TRangePanel::Toggle(QWidget* anchor) {
  if (gbFreqRange->isVisible()) {
    gbFreqRange->hide();
    return;
  }
  ShowRange();
  gbFreqRange->adjustSize();
  // The anchor's bottom-left corner is mapped into host coordinates, so the floating group box
  // opens just under the button.
  gbFreqRange->move(anchor->mapTo(host_, QPoint(0, anchor->height())));
  gbFreqRange->show();
  gbFreqRange->raise();
}

void TRangePanel::ShowRange() {
  edStartFreq->setText(QString::number(session_.range_start));
  edStopFreq->setText(QString::number(session_.range_stop));
  edPoints->setText(QString::number(session_.range_points));
}

// Nothing is stored until every check has passed, so a bad entry leaves the session's range as it
// was.
void TRangePanel::Apply() {
  const TVNACalibrationData& cal = session_.Calibration();
  const int32_t start = text::StrToInt(edStartFreq->text().toStdString());
  const int32_t stop = text::StrToInt(edStopFreq->text().toStdString());
  const int32_t points = text::StrToInt(edPoints->text().toStdString());
  if (start < cal.FreqMin)
    throw Error("Invalid start freq");
  if (stop > cal.FreqMax)
    throw Error("Invalid stop freq");
  // A start equal to the stop passes. StartSweep then gets a step of 0 and measures one frequency
  // points + 1 times.
  if (stop < start)
    throw Error("Invalid start/stop freq");
  // The points are intervals, so 100 gives 101 measured frequencies in StartSweep.
  if (points <= 0)
    throw Error("Invalid points count");
  session_.range_start = start;
  session_.range_stop = stop;
  session_.range_points = points;
  gbFreqRange->hide();
  pnFreqEdit->hide();
  emit RangeChanged();
}

} // namespace rf::ohmfinch
