#pragma once
// The About window: program name, version of this build and the project page.

#include <QDialog>

namespace rf::wavelark {

class TAboutForm : public QDialog {
  Q_OBJECT
public:
  explicit TAboutForm(QWidget* parent = nullptr);
  // Major, minor and release number of this build joined by "."; "1.0.0.0" without one.
  static QString VersionText();
};

} // namespace rf::wavelark
