/*
 * Keeps an editable combo box filled with the port names from SerialLink::AvailablePorts,
 * re-reading them when built and each time the list drops down, while keeping the text already
 * shown.
 */
#include "portcombo.h"

#include "seriallink.h"

namespace rf::ohmfinch {

TPortComboBox::TPortComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setMinimumContentsLength(14);
  Refresh();
}

void TPortComboBox::Refresh() {
  const QString current = currentText();
  clear();
  addItems(SerialLink::AvailablePorts());
  // clear() drops the current text, so it is restored here, and a name typed by hand survives a
  // refresh.
  setCurrentText(current);
}

void TPortComboBox::showPopup() {
  Refresh();
  QComboBox::showPopup();
}

} // namespace rf::ohmfinch
