/*
 * Builds and runs the modal Setup dialog, with a General page for the system Z0 and the SWR limit,
 * and a crystal page. Save checks the General values and stores them in the session's impedance
 * settings; an error keeps the dialog open. Changing tabs starts a device job through the
 * session's runner: the crystal page starts the crystal output, and any other page sends stop. The
 * crystal page's OK checks the typed frequency, asks for confirmation, then sends it as a job.
 * Every job ends in StartJob's completion, which reports failures but stays silent on an abort.
 */
#include "setupform.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

#include "base/errors.h"
#include "session.h"
#include "text/numtext.h"
#include "vna/vnaproto.h"

namespace rf::ohmfinch {

TfrmSetup::TfrmSetup(TSession& session, QWidget* parent) : QDialog(parent), session_(session) {
  const TImpedanceSettings& settings = session_.Impedance();
  setObjectName(QStringLiteral("frmSetup"));
  setWindowTitle(QStringLiteral("Setup"));
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("pcSetup"));
  layout->addWidget(pages_);

  auto* general = new QWidget(pages_);
  general->setObjectName(QStringLiteral("sheetGeneral"));
  auto* form = new QFormLayout(general);
  // Both entries start from the current settings, so Save without edits stores the same values
  // again.
  edSysZ0 = new QLineEdit(QString::fromStdString(text::FloatToStr(settings.SystemZ0)), general);
  edSysZ0->setObjectName(QStringLiteral("edSysZ0"));
  edMaxSWR =
      new QLineEdit(QString::fromStdString(text::FloatToStr(settings.MaxSWRLimit)), general);
  edMaxSWR->setObjectName(QStringLiteral("edMaxSWR"));
  form->addRow(QStringLiteral("System Z0"), edSysZ0);
  form->addRow(QStringLiteral("Max SWR"), edMaxSWR);
  pages_->addTab(general, QStringLiteral("General"));

  sheetXtalCalibration = new QWidget(pages_);
  sheetXtalCalibration->setObjectName(QStringLiteral("sheetXtalCalibration"));
  auto* grid = new QGridLayout(sheetXtalCalibration);
  grid->addWidget(new QLabel(QStringLiteral("1. Measure out Kiv frequency and enter it value -->"),
                             sheetXtalCalibration),
                  0, 0);
  // The crystal entry always starts at 25000000, not at a value read from the device.
  edXtalFreq = new QLineEdit(QStringLiteral("25000000"), sheetXtalCalibration);
  edXtalFreq->setObjectName(QStringLiteral("edXtalFreq"));
  grid->addWidget(edXtalFreq, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("2. Press OK button -->"), sheetXtalCalibration), 1, 0);
  btnXtalFreq = new QPushButton(QStringLiteral("OK"), sheetXtalCalibration);
  btnXtalFreq->setObjectName(QStringLiteral("btnXtalFreq"));
  btnXtalFreq->setAutoDefault(false);
  grid->addWidget(btnXtalFreq, 1, 1);
  grid->setRowStretch(2, 1);
  pages_->addTab(sheetXtalCalibration, QStringLiteral("XTal frequency"));

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
  save->setObjectName(QStringLiteral("btnSave"));
  save->setDefault(true);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &TfrmSetup::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TfrmSetup::reject);
  connect(pages_, &QTabWidget::currentChanged, this, &TfrmSetup::PageChanged);
  connect(btnXtalFreq, &QPushButton::clicked, this, &TfrmSetup::btnXtalFreqClick);
}

// Overrides QDialog::accept so that a failed check shows the message and returns without closing.
void TfrmSetup::accept() {
  try {
    // Both values are checked before either is stored, so a typing error loses nothing.
    const double z0 = text::StrToFloat(edSysZ0->text().toStdString());
    const double maxSwr = text::StrToFloat(edMaxSWR->text().toStdString());
    // Written as !(z0 > 0) so that a NaN fails too. Only Z0 has its range checked; the SWR limit
    // only has to parse.
    if (!(z0 > 0) || !std::isfinite(z0))
      throw Error("System Z0 must be above 0 ohm");
    session_.Impedance().SystemZ0 = z0;
    session_.Impedance().MaxSWRLimit = maxSwr;
  } catch (const std::exception& e) {
    session_.Prompts().Error(this, QString::fromUtf8(e.what()));
    return;
  }
  QDialog::accept();
}

// The crystal page puts the device's reference on its output; any other page ends that.
void TfrmSetup::PageChanged(int index) {
  // This runs on every tab change. Leaving the crystal page for General sends the stop job.
  if (pages_->widget(index) == sheetXtalCalibration)
    StartJob(QStringLiteral("Crystal output"), [](TJobContext& ctx) { VNACrystalOutput(ctx.Link()); });
  else
    StartJob(QStringLiteral("Stop"), [](TJobContext& ctx) { VNAStop(ctx.Link()); });
}

// ok runs only on success. A failure shows r.error unless it was an abort, which ends quietly. The
// dialog is the job's context object.
void TfrmSetup::StartJob(const QString& name, TJob job, std::function<void()> ok) {
  session_.Runner().Start(
      name, std::move(job),
      [this, ok = std::move(ok)](const TJobResult& r) {
        if (r.ok && ok)
          ok();
        else if (!r.ok && !r.aborted)
          session_.Prompts().Error(this, r.error);
      },
      this);
}

void TfrmSetup::btnXtalFreqClick() {
  try {
    const int32_t freq = text::StrToInt(edXtalFreq->text().toStdString());
    // The bounds are inclusive: 24000000 and 27000000 are both accepted, and 23999999 throws.
    if (freq < 24000000 || freq > 27000000)
      throw Error("Invalid frequency value");
    // Declining returns before any job starts, so the device is left unchanged.
    if (!session_.Prompts().Confirm(this, QStringLiteral("Please confirn new xtal frequency")))
      return;
    StartJob(
        QStringLiteral("Crystal frequency"),
        [freq](TJobContext& ctx) { VNASetCrystal(ctx.Link(), freq); },
        [this] { btnXtalFreq->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton)); });
  } catch (const std::exception& e) {
    session_.Prompts().Error(this, QString::fromUtf8(e.what()));
  }
}

} // namespace rf::ohmfinch
