#pragma once
// The port list of both programs: the real serial ports, then the simulators, re-read each
// time the list drops down, so a device plugged in after the program started shows up. The
// chosen name is kept across a re-read even when its port is gone (a settings file may name
// a port that is not plugged in yet).

#include <QComboBox>
#include <QStringList>

#include <functional>

namespace rf {

class TPortList : public QComboBox {
  Q_OBJECT
public:
  // `ports` lists the ports offered; the default asks the serial link (real ports, then the
  // simulators).
  explicit TPortList(QWidget* parent = nullptr, std::function<QStringList()> ports = {});

  // Re-reads the ports; the current name stays chosen.
  void Refresh();
  // Chooses `name`, adding it at the top when the list does not hold it.
  void SetPort(const QString& name);

  void showPopup() override;

private:
  std::function<QStringList()> ports_;
};

} // namespace rf
