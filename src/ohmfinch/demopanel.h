#pragma once
// The demo's device panel: chooses what is connected to the built-in simulated analyser.

#include <QDockWidget>
#include <QString>
#include <vector>

class QListWidget;

namespace rf {

class SerialLink;

class TDemoPanel : public QDockWidget {
  Q_OBJECT
public:
  struct Choice {
    QString caption;
    QString dut; // the simulator's device text ("r:200", "rlc:36,5u,100p", ...)
  };
  static const std::vector<Choice>& Choices();

  TDemoPanel(SerialLink& link, QWidget* parent = nullptr);

  // Connects the choice with this caption; throws rf::Error when the port is no simulator.
  void Select(const QString& caption);

private:
  SerialLink& link_;
  QListWidget* list_ = nullptr;
};

} // namespace rf
