#pragma once
// The open/short/load calibration wizard shared by both programs. The user enters the kHz
// grid, chooses the plain open/short/load method or three custom resistors, connects each
// termination in turn and presses its step button; each step takes one sweep over the grid.
// "Save" computes the error terms; the caller then saves them to a file and makes them current
// (NewCalibration does both). Each step's sweep is a job of the program's runner: the window
// stays responsive, shows the sweep in the progress window, and is opened with open() (modal
// to its parent window only, so that other top-level windows such as the demo's simulator
// panel stay usable while the wizard waits for a termination to be connected).

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "vna/vnacal.h"
#include "vna/vnaproto.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace rf {

class TJobRunner;

class TfrmCalibration : public QDialog {
  Q_OBJECT
public:
  // Sweeps through `runner` with the sweep letter and frequency limits of `state`; both must
  // outlive the window. After "Save" (finished with QDialog::Accepted) CbData() holds the
  // computed terms.
  TfrmCalibration(TJobRunner& runner, const TVNAState& state, QWidget* parent = nullptr);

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
  void StepEnded(Step step, const QString& error, std::vector<TVNAData> data);
  void btnOKClick();
  void UpdateSaveButton();
  void SetStepsEnabled(bool enabled);
  QPushButton* StepButton(Step step) const;
  std::vector<TVNAData>& StepData(Step step);

  TJobRunner& runner_;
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

// Receives a new calibration and the path it was saved to.
using TCalibrationSaved =
    std::function<void(const TVNACalibrationData& calibration, const QString& fileName)>;

// "New ..." of the calibration menus: opens the wizard modal to `parent` and returns it at once
// (it deletes itself when it closes). After "Save" it offers the save dialog (name "default",
// in `folder`), saves the calibration there with the extension ".cvna" and only then hands it
// to `saved`. Nothing is handed over when the wizard or the save dialog is cancelled or the
// file cannot be written (the error is shown).
TfrmCalibration* NewCalibration(QWidget* parent, TJobRunner& runner, const TVNAState& state,
                                const QString& folder, TCalibrationSaved saved);

// "Open ..." of both programs' calibration menus: the open dialog (in `folder`); the chosen
// file is read into a scratch record and only when the whole file was read does it become
// `current`, with `fileName` its path. Returns false, changing nothing, when the dialog is
// cancelled or the file is refused (the error is shown).
bool OpenCalibration(QWidget* parent, const QString& folder, TVNACalibrationData& current,
                     QString& fileName);

// Shows an error text in the program's standard error box.
void ShowErrorBox(QWidget* parent, const QString& text);

} // namespace rf
