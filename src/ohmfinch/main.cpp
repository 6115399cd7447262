// Ohmfinch, the impedance analyser program. Arguments: "kiv" first runs the port at 9600
// baud; "--demo" starts on the built-in simulated analyser with a panel to choose the load.

#include <QApplication>

#include "mainform.h"
#include "simports.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ohmfinch"));
  rf::simports::RegisterForProcess(); // the port list offers the simulators
  QStringList args = QApplication::arguments();
  args.removeFirst();
  rf::ohmfinch::TMainForm form(rf::ohmfinch::TOhmfinchOptions::FromArguments(args));
  form.show();
  return QApplication::exec();
}
