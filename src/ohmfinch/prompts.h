#pragma once
// The questions the analyser's windows ask the user: error boxes, Yes/No confirmations and
// file names. The windows call them through this record so that tests (and a future remote
// front end) can answer without modal dialogs.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace rf::ohmfinch {

struct TFileRequest {
  QString caption;
  QString dir;         // folder the dialog starts in
  QString fileName;    // proposed name, may be empty
  QStringList filters; // "Impedance data (*.vna.csv)", ...; the first is selected
  bool save = false;   // save dialog (asks before overwriting) or open dialog
};

struct TPrompts {
  std::function<void(QWidget* parent, const QString& message)> Error;
  std::function<bool(QWidget* parent, const QString& question)> Confirm;
  // The chosen path, empty when cancelled. For a save dialog without a suffix the suffix of
  // the selected filter is appended.
  std::function<QString(QWidget* parent, const TFileRequest& request)> FileName;

  // Message boxes and file dialogs.
  static TPrompts Standard();
};

} // namespace rf::ohmfinch
