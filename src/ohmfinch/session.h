#pragma once
// What Ohmfinch's windows share, below the windows: the serial link and the job runner that is
// the only door to it, the device state learnt at identification, the reference impedance, the
// calibration in use and its file, the settings file, the sweep range and the last sweep.
// Windows get the session; none of them owns device state of its own.
//
// GUI thread only, except that jobs running on the runner's worker use the link through their
// context and read what their starter copied for them.

#include <QString>
#include <QStringList>
#include <memory>

#include "analysis/matching.h"
#include "jobrunner.h"
#include "prompts.h"
#include "seriallink.h"
#include "simports.h"
#include "text/numtext.h"
#include "vna/vnacal.h"
#include "vna/vnadata.h"
#include "vna/vnaproto.h"
#include "vna/vnautils.h"

namespace rf::sim {
class SimServer;
}

namespace rf::ohmfinch {

// How the program was started and where it keeps its files.
struct TOhmfinchOptions {
  QString settingsPath; // ".ini" settings
  QString bandsPath;    // ".bands.dat" band list
  QString programDir;   // where the file dialogs start
  bool kivBaud = false; // first argument exactly "kiv": the port runs at 9600 baud
  bool demo = false;    // "--demo": the built-in simulator with its device panel

  // From the command line (without the program name) and the program-file locations.
  static TOhmfinchOptions FromArguments(const QStringList& args);
};

// What the main window shows and remembers in the settings besides the session's own state.
struct TWindowChoices {
  bool swr = true, r = true, x = true; // curves shown
  bool swrLimit = true;                // the SWR < 2 shading
  QString port;                        // the port last used
};

class TSession {
public:
  explicit TSession(const TOhmfinchOptions& options);
  // Ends the running job (the runner's worker is joined) before the link goes.
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // ---- Shared state -------------------------------------------------------------------------
  int32_t range_start = 1000; // kHz
  int32_t range_stop = 30000; // kHz
  int32_t range_points = 100; // intervals: a sweep has range_points + 1 points
  TMeasuredData MeasuredData; // the last sweep
  bool ApplyMatch = false;    // the display shows the matching network applied
  TMatchNetwork MatchNetwork; // the matching network the display applies

  SerialLink& Link() { return link_; }
  TJobRunner& Runner() { return *runner_; }
  TVNAState& VnaState() { return vnaState_; }
  TImpedanceSettings& Impedance() { return impedance_; }
  TVNACalibrationData& Calibration() { return calibration_; }
  QString& CbFileName() { return cbFileName_; }
  text::IniFile& Settings() { return ini_; }
  TPrompts& Prompts() { return prompts_; }
  const TOhmfinchOptions& Options() const { return options_; }
  qint32 Baud() const { return options_.kivBaud ? 9600 : SerialLink::kDefaultBaud; }

  // Loads the settings file: reference impedance, calibration file name, range (defaults for
  // what is missing or not a number), and the window's choices.
  TWindowChoices ReadSettings();
  // Stores all of it into the settings file.
  void SaveSettings(const TWindowChoices& choices);

  // Throws when no calibration file is selected.
  void NeedCalibration() const;
  // Reads the calibration file into a scratch record; it becomes current (with its name) only
  // when the whole file was read. Throws the file's error, changing nothing.
  void LoadCalibration(const QString& fileName);

  // ---- Device (run these inside jobs only) ----------------------------------------------------
  // Opens `port` on the link (a "sim:" name starts the built-in simulator), waits for the
  // device to settle after DTR rises and identifies it; on any failure the port is closed
  // again. Returns the firmware text. Runs on the runner's worker.
  std::string OpenAndIdentify(TJobContext& ctx, const QString& port);
  // The simulator behind the port in demo mode (nullptr when the port is a real device).
  SimPort* Simulator() const;

private:
  TOhmfinchOptions options_;
  TPrompts prompts_ = TPrompts::Standard();
  text::IniFile ini_;
  SerialLink link_;
  std::unique_ptr<TJobRunner> runner_; // after link_: destroyed first
  TVNAState vnaState_;
  TImpedanceSettings impedance_;
  TVNACalibrationData calibration_;
  QString cbFileName_;
};

} // namespace rf::ohmfinch
