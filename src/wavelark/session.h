#pragma once
// TSession: everything the sweeper program's windows share below them - the serial link and
// the job runner that is the only door to it, the identified device and what it can do, the
// detector calibration, the OSL calibration in use and its file, the sweep settings and the
// settings file, and the program's file names. Windows are given the session; none of them
// reaches into another window for these.
//
// The fields belong to the GUI thread. Jobs take copies of what they need when they start
// and hand results back in their completions, so a job never reads a field the user may be
// changing.

#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "jobrunner.h"
#include "kiv/kivcal.h"
#include "kiv/kivcaps.h"
#include "kiv/kivdevice.h"
#include "seriallink.h"
#include "sim/simoptions.h"
#include "vna/vnacal.h"
#include "vna/vnadata.h"
#include "vna/vnaproto.h"
#include "vna/vnautils.h"

namespace rf::wavelark {

// What a connect learned about the device (handed from the connect job to the GUI thread).
struct TIdentity {
  std::string Version; // the identification line
  TKivDevice Dev;
  TCalibrationData CbData;
  TVNACalibrationData Calibration; // the OSL calibration file, when one was named and read
  bool CalibrationRead = false;
};

class TSession {
public:
  // `programPath` names the program's files by replacing its extension (".ini", ".trk",
  // ".cfg"); empty: the executable's files.
  explicit TSession(const QString& programPath = QString());
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  SerialLink Link;
  TJobRunner Runner{Link};
  // Options of the built-in simulator when the port is a "sim:" name (demo, tests).
  sim::SimOptions SimOptions;

  TKivDevice Dev;
  TKivCaps Caps;
  TVNAState VnaState;
  TImpedanceSettings Impedance;
  TCalibrationData CbData;
  TVNACalibrationData CurrentCalibration;
  QString CbFileName; // OSL calibration file in use
  TMeasuredData MeasuredData;
  bool VNA_Enabled = false;

  QString ProgramPath;
  QString SettingsFile;
  QString DefaultTrackSaveFile;

  TKivMode det_mode = mdNarrow;
  int32_t det_freq = 0;
  TVFOMode vfo_mode = vmFixed;
  int32_t vfo_freq = 0;
  bool vfo_on = false;
  int32_t vfo_aux_freq = 0;
  int32_t vfo_af_freq = 0;
  TWaveForm vfo_af_waveform = wfSin;
  int32_t range_start = 1000000;
  int32_t range_stop = 30000000;
  int32_t range_points = 100;
  int32_t track_limit = 4;
  bool WideSrcSin = false;
  QString Port; // the port of the settings file

  // The settings file (section "Settings"); other sections stay as they are.
  void ReadSettings();
  void WriteSettings() const;

  // Sweep settings derived from the fields and the capability record.
  bool AfSweep() const { return Caps.AFGenerator && det_mode == mdWide && WideSrcSin; }
  bool VnaMode() const { return det_mode == mdVNA && VNA_Enabled; }
  // Lowest and highest frequency of the current detector mode, Hz.
  int32_t ModeMinFreq() const;
  int32_t ModeMaxFreq() const;

  // ---- Device jobs (run on the runner's thread) ----------------------------------------
  // Opens `port` (a "sim:" name starts the simulator with SimOptions), identifies the device
  // and loads its calibrations: the detector calibration of the program, and the OSL file
  // `calFile` when it exists. Then the crystal frequency (firmware other than 3.x) and the
  // VFO off. The result is taken over on the GUI thread by TakeIdentity.
  TJob ConnectJob(const QString& port, std::shared_ptr<TIdentity> out);
  void TakeIdentity(const TIdentity& id);
  // "v 0", "o", a pause for the port to write them, then the port closed (also on failure).
  TJob DisconnectJob();
  // Outputs off after a repeat run: "s 0"/"f 0", "v 0" unless the VFO is fixed, "o" with
  // the VNA head.
  TJob OutputsOffJob() const;

private:
  void OpenPort(const QString& port);
};

} // namespace rf::wavelark
