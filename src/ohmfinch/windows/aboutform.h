#pragma once
// The About window: picture, program name, version and the maker's web page.

#include <QDialog>

namespace rf::ohmfinch {

class TfrmAbout : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAbout(QWidget* parent = nullptr);

  static QString Version();  // major.minor.release
  static QString HomePage(); // the address the link opens
};

} // namespace rf::ohmfinch
