#pragma once
// The open/short/load calibration wizard shared by both programs. The user enters the kHz
// grid, chooses the plain open/short/load method or three custom resistors, connects each
// termination in turn and presses its step button; each step takes one sweep over the grid.
// "Save" computes the error terms; the caller then saves them to a file and makes them current
// (NewCalibration does both).

#include <QDialog>
#include <QString>
#include <vector>

#include "vna/vnacal.h"
#include "vna/vnaproto.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace rf {

class ILineLink;

class TfrmCalibration : public QDialog {
  Q_OBJECT
public:
  // Sweeps through `link` with the sweep letter and frequency limits of `state`; both must
  // outlive the window.
  TfrmCalibration(ILineLink& link, const TVNAState& state, QWidget* parent = nullptr);

  // Runs the window modally. After QDialog::Accepted, CbData() holds the computed terms.
  int ShowModal();

  // The grid entered by the user and, after "Save", the computed terms.
  const TVNACalibrationData& CbData() const { return CbData_; }
  const std::vector<TVNAData>& DataOpen() const { return DataOpen_; }
  const std::vector<TVNAData>& DataLoad() const { return DataLoad_; }
  const std::vector<TVNAData>& DataShort() const { return DataShort_; }
  // A step sweep is running.
  bool Busy() const { return busy_; }

public slots:
  void reject() override; // ignored while a step sweeps

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  enum class Step { Open, Load, Short };

  void BuildControls();
  void rbLoad3Click();
  // Checks the entries, fills the grid of CbData_ and locks the entries. Throws the message.
  void ValidateAndLock();
  void StepClick(Step step);
  void TakeSweep(Step step);
  void btnOKClick();
  void UpdateSaveButton();
  void SetStepsEnabled(bool enabled);
  QPushButton* StepButton(Step step) const;
  std::vector<TVNAData>& StepData(Step step);

  ILineLink& link_;
  const TVNAState& state_;

  TVNACalibrationData CbData_;
  std::vector<TVNAData> DataOpen_, DataShort_, DataLoad_;
  double rOpen_ = 0, rLoad_ = 0, rShort_ = 0; // custom loads, ohms, read when locking
  bool busy_ = false;

  QLineEdit* edStart_ = nullptr;
  QLineEdit* edStop_ = nullptr;
  QLineEdit* edStep_ = nullptr;
  QRadioButton* rbOSL_ = nullptr;
  QRadioButton* rbLoad3_ = nullptr;
  QWidget* oslTexts_ = nullptr;
  QWidget* Panel1_ = nullptr;
  QLineEdit* edOpen_ = nullptr;
  QLineEdit* edLoad_ = nullptr;
  QLineEdit* edShort_ = nullptr;
  QPushButton* btnStep1_ = nullptr;
  QPushButton* btnStep2_ = nullptr;
  QPushButton* btnStep3_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

// "New ..." of both programs' calibration menus: runs the wizard; after "Save" offers the save
// dialog (name "default", in `folder`), saves the calibration there with the extension ".cvna"
// and only then hands it over: `current` becomes the new calibration and `fileName` its path.
// Returns false, changing nothing, when the wizard or the save dialog is cancelled or the file
// cannot be written (the error is shown).
bool NewCalibration(QWidget* parent, ILineLink& link, const TVNAState& state, const QString& folder,
                    TVNACalibrationData& current, QString& fileName);

// "Open ..." of both programs' calibration menus: the open dialog (in `folder`); the chosen
// file is read into a scratch record and only when the whole file was read does it become
// `current`, with `fileName` its path. Returns false, changing nothing, when the dialog is
// cancelled or the file is refused (the error is shown).
bool OpenCalibration(QWidget* parent, const QString& folder, TVNACalibrationData& current,
                     QString& fileName);

// Shows an error text in the program's standard error box.
void ShowErrorBox(QWidget* parent, const QString& text);

} // namespace rf
