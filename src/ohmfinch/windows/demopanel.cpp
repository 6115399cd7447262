/*
 * Lets the user pick what the simulated analyser has connected, from a fixed list of captions each
 * paired with the simulator's device text. A click on an entry calls Select, which finds the pair
 * by caption and sends "dut " plus that text to the session's simulator port. Errors from Select
 * are shown in a message box. PlaceBeside positions this parentless tool window next to the main
 * window.
 */
#include "demopanel.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

#include "base/errors.h"
#include "session.h"
#include "simports.h"

namespace rf::ohmfinch {

const std::vector<TDemoPanel::Choice>& TDemoPanel::Choices() {
  // Built once on first call and shared by the list and Select, so each caption stays paired with
  // its simulator text.
  static const std::vector<Choice> choices = {
      {QStringLiteral("Open"), QStringLiteral("open")},
      {QStringLiteral("Short"), QStringLiteral("short")},
      {QStringLiteral("50 ohm load"), QStringLiteral("load")},
      {QStringLiteral("25 ohm resistor"), QStringLiteral("r:25")},
      {QStringLiteral("200 ohm resistor"), QStringLiteral("r:200")},
      {QStringLiteral("Antenna (series RLC, 8 MHz)"), QStringLiteral("rlc:50,1u,400p")},
      {QStringLiteral("Antenna (series RLC, 14.2 MHz)"), QStringLiteral("rlc:36,1.25u,100p")},
      {QStringLiteral("Crystal 10 MHz"), QStringLiteral("crystal")},
  };
  return choices;
}

TDemoPanel::TDemoPanel(TSession& session)
    : QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      session_(session) {
  setObjectName(QStringLiteral("pnDemo"));
  setWindowTitle(QStringLiteral("Device under test"));
  auto* layout = new QVBoxLayout(this);
  auto* hint = new QLabel(QStringLiteral("Simulated analyser: choose what is connected.\n"
                                         "Calibrate with Open, 50 ohm load and Short."),
                          this);
  hint->setWordWrap(true);
  layout->addWidget(hint);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("lbDut"));
  for (const Choice& c : Choices())
    list_->addItem(c.caption);
  // Sized to the widest caption plus both frame edges and 8 px, with the horizontal scroll bar
  // off, so every caption shows whole.
  list_->setMinimumWidth(list_->sizeHintForColumn(0) + 2 * list_->frameWidth() + 8);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(list_);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    try {
      Select(item->text());
    } catch (const std::exception& e) {
      QMessageBox::critical(this, QStringLiteral("Error"), QString::fromUtf8(e.what()));
    }
  });
}

void TDemoPanel::Select(const QString& caption) {
  for (const Choice& c : Choices()) {
    if (c.caption != caption)
      continue;
    SimPort* simulator = session_.Simulator();
    if (simulator == nullptr)
      throw Error("The port is not connected to the simulator");
    // For example, "25 ohm resistor" sends "dut r:25".
    simulator->Control("dut " + c.dut.toStdString());
    // Marks the entry as current, so a call from code shows the choice in the list just as a click
    // does.
    const QList<QListWidgetItem*> items = list_->findItems(caption, Qt::MatchExactly);
    if (!items.isEmpty())
      list_->setCurrentItem(items.first());
    return;
  }
  throw Error("Unknown device under test: " + caption.toStdString());
}

void TDemoPanel::PlaceBeside(const QWidget& main) {
  // Runs first so that width() below is the panel's final width.
  adjustSize();
  const QRect frame = main.frameGeometry();
  QPoint at(frame.right() + 8, frame.top());
  if (const QScreen* s = main.screen()) {
    const QRect avail = s->availableGeometry();
    // Keeps the right edge on screen and the top inside the work area. A main frame ending at x
    // 1100, a work area ending at 1279 and a 250 px panel give x = min(1108, 1029) = 1029, which
    // overlaps the main window.
    at.setX(std::min(at.x(), avail.right() - width()));
    at.setY(std::max(at.y(), avail.top()));
  }
  move(at);
}

} // namespace rf::ohmfinch
