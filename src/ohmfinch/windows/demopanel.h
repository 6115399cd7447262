#pragma once
// The demo's device panel: chooses what is connected to the built-in simulated analyser. A
// top-level tool window of its own, beside the main window rather than inside it (the main
// window keeps its width on a small screen), and outside the main window's modality, so that
// the load can be switched while the calibration wizard waits for it.

#include <QString>
#include <QWidget>
#include <vector>

class QListWidget;

namespace rf::ohmfinch {

class TSession;

class TDemoPanel : public QWidget {
  Q_OBJECT
public:
  struct Choice {
    QString caption;
    QString dut; // the simulator's device text ("r:200", "rlc:36,5u,100p", ...)
  };
  static const std::vector<Choice>& Choices();

  explicit TDemoPanel(TSession& session);

  // Connects the choice with this caption; throws rf::Error when the port is no simulator.
  void Select(const QString& caption);
  // Places the panel beside `main`'s right edge, inside the screen.
  void PlaceBeside(const QWidget& main);

private:
  TSession& session_;
  QListWidget* list_ = nullptr;
};

} // namespace rf::ohmfinch
