#pragma once
// The port list: real ports first, then the simulators; re-read whenever it drops down.

#include <QComboBox>

namespace rf::ohmfinch {

class TPortComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TPortComboBox(QWidget* parent = nullptr);
  void Refresh();
  void showPopup() override;
};

} // namespace rf::ohmfinch
