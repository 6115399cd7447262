/*
 * Supplies the standard dialogs behind TPrompts: a critical-error box, a Yes/No question that
 * returns true only on Yes, and a file dialog. The dialog's default suffix follows the selected
 * filter, so a name typed without a suffix gets that filter's suffix.
 */
#include "prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace rf::ohmfinch {

namespace {

// "Impedance data (*.vna.csv)" -> "vna.csv"
QString SuffixOf(const QString& filter) {
  // Takes only the first pattern: "Impedance data (*.vna.csv *.s1p)" yields "vna.csv", and a
  // filter without "(*." yields an empty suffix.
  static const QRegularExpression re(R"(\(\*\.([^) ;]+))");
  const QRegularExpressionMatch m = re.match(filter);
  return m.hasMatch() ? m.captured(1) : QString();
}

QString AskFileName(QWidget* parent, const TFileRequest& r) {
  QFileDialog dlg(parent, r.caption, r.dir);
  dlg.setNameFilters(r.filters);
  dlg.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!r.filters.isEmpty())
    dlg.setDefaultSuffix(SuffixOf(r.filters.first()));
  QObject::connect(&dlg, &QFileDialog::filterSelected,
                   [&dlg](const QString& f) { dlg.setDefaultSuffix(SuffixOf(f)); });
  if (!r.fileName.isEmpty())
    dlg.selectFile(r.fileName);
  // Cancelling, or choosing nothing, gives the empty string that callers treat as cancelled.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
    return {};
  return dlg.selectedFiles().first();
}

} // namespace

TPrompts TPrompts::Standard() {
  TPrompts p;
  p.Error = [](QWidget* parent, const QString& message) {
    QMessageBox::critical(parent, QStringLiteral("Error"), message);
  };
  p.Confirm = [](QWidget* parent, const QString& question) {
    return QMessageBox::question(parent, QStringLiteral("Confirm"), question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  p.FileName = AskFileName;
  return p;
}

} // namespace rf::ohmfinch
