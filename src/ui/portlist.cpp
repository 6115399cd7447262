/*
 * A combo box of port names, filled from the supplied function or by default from
 * SerialLink::AvailablePorts. Each popup re-reads the list and keeps the current name chosen.
 */
#include "portlist.h"

#include "seriallink.h"

namespace rf {

TPortList::TPortList(QWidget* parent, std::function<QStringList()> ports)
    : QComboBox(parent), ports_(std::move(ports)) {
  if (!ports_)
    ports_ = [] { return SerialLink::AvailablePorts(); };
  addItems(ports_());
}

void TPortList::Refresh() {
  const QString current = currentText();
  clear();
  addItems(ports_());
  // An empty current text means nothing was chosen, so no blank entry is inserted.
  if (!current.isEmpty())
    SetPort(current);
}

void TPortList::SetPort(const QString& name) {
  if (findText(name) < 0)
    insertItem(0, name);
  setCurrentIndex(findText(name));
}

void TPortList::showPopup() {
  Refresh();
  QComboBox::showPopup();
}

} // namespace rf
