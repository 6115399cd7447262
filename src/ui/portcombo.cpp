/*
 * A combo box of port names, filled from the supplied function or by default from
 * SerialLink::AvailablePorts. Each popup re-reads the list, and the chosen name survives the
 * re-read even when its port is no longer listed.
 */
#include "portcombo.h"

#include "seriallink.h"

namespace rf {

TPortComboBox::TPortComboBox(QWidget* parent, std::function<QStringList()> ports)
    : QComboBox(parent), ports_(std::move(ports)) {
  if (!ports_)
    ports_ = [] { return SerialLink::AvailablePorts(); };
  addItems(ports_());
}

void TPortComboBox::Refresh() {
  const QString current = currentText();
  clear();
  addItems(ports_());
  if (!current.isEmpty())
    SetPort(current);
}

void TPortComboBox::SetPort(const QString& name) {
  if (findText(name) < 0)
    insertItem(0, name);
  setCurrentIndex(findText(name));
}

void TPortComboBox::showPopup() {
  Refresh();
  QComboBox::showPopup();
}

} // namespace rf
