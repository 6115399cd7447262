// The shared port list: ports re-read when it drops down, the chosen name kept.
#include <QTest>

#include "portlist.h"
#include "seriallink.h"
#include "simports.h"

using namespace rf;

// Tests of TPortList, the combo box whose items come from a callback that lists the present ports.
class PortListTest : public QObject {
  Q_OBJECT
private slots:
  void ReReadsWhenItDropsDownAndKeepsTheChoice();
  void DefaultListEndsWithTheSimulators();
};

namespace {
// Collects the item texts in order, so that whole lists can be compared at once.
QStringList Items(const QComboBox& c) {
  QStringList l;
  for (int i = 0; i < c.count(); ++i)
    l << c.itemText(i);
  return l;
}
} // namespace

void PortListTest::ReReadsWhenItDropsDownAndKeepsTheChoice() {
  QStringList present{"/dev/ttyUSB0", "sim:vna"};
  // The lambda captures present by reference, so each later reassignment changes what the next
  // re-read returns.
  TPortList box(nullptr, [&] { return present; });
  QCOMPARE(Items(box), present);
  box.SetPort("COM7"); // named by the settings, not plugged in
  QCOMPARE(box.currentText(), QString("COM7"));
  present = {"/dev/ttyUSB0", "/dev/ttyUSB1", "sim:vna"};
  box.showPopup();
  box.hidePopup();
  // Opening the popup re-reads the ports. The chosen name is missing from the fresh list, so it is
  // kept as the first item and stays current.
  QCOMPARE(Items(box), (QStringList{"COM7", "/dev/ttyUSB0", "/dev/ttyUSB1", "sim:vna"}));
  QCOMPARE(box.currentText(), QString("COM7"));
  box.setCurrentText("/dev/ttyUSB1");
  present = {"/dev/ttyUSB1"};
  // The choice is now in the fresh list, so no extra item is added, and the earlier stray name is
  // gone.
  box.Refresh();
  QCOMPARE(Items(box), QStringList{"/dev/ttyUSB1"});
  QCOMPARE(box.currentText(), QString("/dev/ttyUSB1"));
}

void PortListTest::DefaultListEndsWithTheSimulators() {
  // Registering the simulators before the box is built puts them into the default enumeration.
  // With no callback, the box shows exactly SerialLink::AvailablePorts, whose last entry must
  // start with "sim:".
  simports::RegisterForProcess();
  TPortList box;
  const QStringList all = SerialLink::AvailablePorts();
  QCOMPARE(Items(box), all);
  QVERIFY(!all.isEmpty() && all.back().startsWith("sim:"));
}

QTEST_MAIN(PortListTest)
#include "portlist_test.moc"
