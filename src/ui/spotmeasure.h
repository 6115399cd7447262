#pragma once
// The spot-measurement window of both programs ("Measure"): the impedance measured again and
// again at one current frequency and at a list of further frequencies. A job of the program's
// runner takes single readings ("g") and corrects them with the program's calibration; the
// window shows the latest texts, lets the user change the current frequency digit by digit,
// keeps the list, and saves everything as a text table. The list survives between runs in the
// "FreqList" key of section "Measure" of the program's settings file.

#include <QDialog>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spotmeasure_worker.h"
#include "text/numtext.h"
#include "vna/vnacal.h"
#include "vna/vnautils.h"

class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;

namespace rf {

class ILineLink;
class TFreqDigitLabel;
class TJobRunner;
class TMeasureListModel;

// What the "FreqList" setting gives for a calibration's range: items outside
// FreqMin..FreqMax kHz (or not numbers) are dropped; the first remaining one is the current
// frequency, the others become the list (duplicates stay). Nothing left: 7100 and no list.
struct TFreqList {
  int32_t measureFreq = kDefaultMeasureFreq;
  std::vector<int32_t> rows;
};
TFreqList ParseFreqList(std::string_view text, int32_t freqMin, int32_t freqMax);
std::string FormatFreqList(int32_t measureFreq, const std::vector<int32_t>& rows);

inline constexpr const char* kMeasureSection = "Measure";
inline constexpr const char* kFreqListKey = "FreqList";

// The amateur-band frequencies of "Add band", kHz.
inline constexpr int32_t kBandFreqs[] = {1900,  3650,  7100,  10100, 14150,
                                         18100, 21200, 25000, 29000};

class TMeasureForm : public QDialog {
  Q_OBJECT
public:
  // Starts the readings at once as a job of `runner` (which must outlive the window); closing
  // the window aborts them and switches the device off ("o", a job of its own). `folder` is
  // where the save dialog starts.
  TMeasureForm(TJobRunner& runner, const TVNACalibrationData& calibration,
               const TImpedanceSettings& settings, std::shared_ptr<TMeasureShared> shared,
               const QString& folder, QWidget* parent = nullptr);
  ~TMeasureForm() override;

  // The measurement table: header, the current frequency, one line per list row.
  std::vector<std::string> BuildTable() const;
  // Writes the table to `path` atomically. Throws rf::Error when it cannot be written.
  void SaveTable(const QString& path) const;

  // Whether the readings still run (they end on close or on a device failure).
  bool WorkerRunning() const;

  void done(int result) override;

private:
  void BuildControls();
  void BuildMenu();
  void FormClose();
  void Tick();
  void OnWorkerFailed(const QString& message);
  void AddFreq(int32_t freq);
  void DeleteSelected();
  void Erase();
  void SaveClick();
  void UpdateDeleteEnabled();
  void ShowFreq(int32_t freq);
  void SetMeasureFreq(int32_t freq);

  TJobRunner& runner_;
  TVNACalibrationData calibration_;
  std::shared_ptr<TMeasureShared> shared_;
  QString folder_;
  bool running_ = false; // the readings' job has not ended yet
  bool closed_ = false;

  TFreqDigitLabel* lbFreqEdit_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLabel* Label2_ = nullptr;
  QLabel* Label3_ = nullptr;
  QLabel* Label4_ = nullptr;
  QTableView* lvMeasure_ = nullptr;
  TMeasureListModel* model_ = nullptr;
  QPushButton* btnDelete_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* mnDelete_ = nullptr;
  QTimer* timer_ = nullptr;
};

// Opens the window for the program, modal to `parent` only, and returns it at once: reads
// "FreqList" from `ini` (section "Measure"); when the window closes it writes the list back and
// saves `ini` when it has a path, and the window deletes itself. `ini` must outlive the window.
// The caller makes sure a calibration is selected; its busy guard reads the runner, which is
// busy while the window is open.
TMeasureForm* ShowMeasureWindow(QWidget* parent, TJobRunner& runner,
                                const TVNACalibrationData& calibration,
                                const TImpedanceSettings& settings, text::IniFile& ini,
                                const QString& folder);

} // namespace rf
