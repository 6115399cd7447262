/*
 * Derives the program's file names from its path, reads and writes the "Settings" section of the
 * INI file, and gives the frequency limits of each detector mode. The device work is packaged as
 * jobs for the runner: each job lambda captures copies of the fields it reads. The connect job
 * fills a shared TIdentity, which the GUI thread then takes over through TakeIdentity. The
 * disconnect and outputs-off jobs only send commands, and the disconnect job closes the port.
 */
#include "session.h"

#include <QFileInfo>

#include <algorithm>

#include "kiv/kivproto.h"
#include "kiv/kivsweep.h"
#include "programfiles.h"
#include "simports.h"
#include "text/numtext.h"

namespace rf::wavelark {

namespace {

constexpr const char* kSection = "Settings";
// The device needs a moment after the port opens before it answers.
constexpr int kAfterOpenMs = 200;
// The port drops what it has not written yet when it closes: let "o" go out first.
constexpr int kBeforeCloseMs = 100;

std::string Std(const QString& s) {
  return s.toStdString();
}

// Everything after the first dot of the file name is replaced: "bin/a.b.exe" becomes "bin/a.ini".
// A bare name in the current directory stays bare: "wl.exe" becomes "wl.ini", and "./wl.exe"
// becomes "./wl.ini".
QString ReplaceExtension(const QString& path, const QString& ext) {
  const QFileInfo fi(path);
  const QString dir = fi.path();
  const QString base = fi.completeSuffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
  return (dir == "." && !path.startsWith("./") ? QString() : dir + "/") + base + ext;
}

} // namespace

TSession::TSession(const QString& programPath) {
  ProgramPath = programPath.isEmpty() ? ProgramFilePath(QString()) : programPath;
  SettingsFile = ReplaceExtension(ProgramPath, ".ini");
  DefaultTrackSaveFile = ReplaceExtension(ProgramPath, ".trk");
}

TSession::~TSession() = default;

// Values outside the accepted ranges fall back: det_mode only 0 to 2, otherwise mdNarrow; vfo_mode
// 1 to 3, otherwise vmFixed; waveform 0 to 3, otherwise wfSin. A reversed range gets start = stop
// - 1: start 30,000,000 with stop 1,000,000 becomes 999,999. Equal values are kept, and CheckRange
// rejects them later.
void TSession::ReadSettings() {
  const text::IniFile ini(Std(SettingsFile));
  const int dm = ini.ReadInteger(kSection, "det_mode", 0);
  det_mode = dm >= 0 && dm < 3 ? static_cast<TKivMode>(dm) : mdNarrow; // VNA mode needs a device
  WideSrcSin = ini.ReadBool(kSection, "sin_src", false);
  det_freq = ini.ReadInteger(kSection, "det_freq", 0);
  const int vm = ini.ReadInteger(kSection, "vfo_mode", 1);
  vfo_mode = vm > 0 && vm <= 3 ? static_cast<TVFOMode>(vm) : vmFixed;
  vfo_freq = ini.ReadInteger(kSection, "vfo_freq", 0);
  vfo_aux_freq = ini.ReadInteger(kSection, "vfo_aux_freq", 0);
  vfo_af_freq = ini.ReadInteger(kSection, "vfo_af_freq", 0);
  const int wf = ini.ReadInteger(kSection, "vfo_af_waveform", 0);
  vfo_af_waveform = wf >= 0 && wf <= 3 ? static_cast<TWaveForm>(wf) : wfSin;
  range_start = ini.ReadInteger(kSection, "range_start", 1000000);
  range_stop = ini.ReadInteger(kSection, "range_stop", 30000000);
  range_points = ini.ReadInteger(kSection, "range_points", 100);
  track_limit = ini.ReadInteger(kSection, "track_limit", 4);
  Port = QString::fromStdString(ini.ReadString(kSection, "port", ""));
  CbFileName = QString::fromStdString(ini.ReadString(kSection, "vna_calibration", ""));
  if (range_stop < range_start)
    range_start = range_stop - 1;
}

void TSession::WriteSettings() const {
  // Enums are written as integers, the form ReadSettings reads back. Nothing is written until
  // Save.
  text::IniFile ini(Std(SettingsFile)); // other sections of the file stay as they are
  ini.WriteInteger(kSection, "det_mode", det_mode);
  ini.WriteBool(kSection, "sin_src", WideSrcSin);
  ini.WriteInteger(kSection, "det_freq", det_freq);
  ini.WriteInteger(kSection, "vfo_mode", vfo_mode);
  ini.WriteInteger(kSection, "vfo_freq", vfo_freq);
  ini.WriteInteger(kSection, "vfo_aux_freq", vfo_aux_freq);
  ini.WriteInteger(kSection, "vfo_af_freq", vfo_af_freq);
  ini.WriteInteger(kSection, "vfo_af_waveform", vfo_af_waveform);
  ini.WriteInteger(kSection, "range_start", range_start);
  ini.WriteInteger(kSection, "range_stop", range_stop);
  ini.WriteInteger(kSection, "range_points", range_points);
  ini.WriteInteger(kSection, "track_limit", track_limit);
  ini.WriteString(kSection, "port", Std(Port));
  ini.WriteString(kSection, "vna_calibration", Std(CbFileName));
  ini.Save();
}

// For example, an AF sweep allows 10 to 5,000,000 Hz, while RF starts at 100,000 Hz and ends at
// the device's own maximum.
int32_t TSession::ModeMinFreq() const {
  if (VnaMode())
    return Dev.VNAMinFreqHz;
  if (AfSweep())
    return 10;
  return 100000;
}

int32_t TSession::ModeMaxFreq() const {
  if (VnaMode())
    return Dev.VNAMaxFreqHz;
  if (AfSweep())
    return 5000000;
  return Dev.MaxSweepFreq;
}

void TSession::OpenPort(const QString& port) {
  simports::OpenPort(Link, port, SerialLink::kDefaultBaud, SimOptions);
}

// mutable because IdentifyKiv and LoadCalibrationForDevice fill the copies dev and cal. The wait
// after opening can be cancelled. The OSL file is read only when the device has a VNA and the file
// exists. The crystal is set only when the version line lacks "3.". out->Dev and out->CbData are
// written last, so a failure before them leaves them unset.
TJob TSession::ConnectJob(const QString& port, std::shared_ptr<TIdentity> out) {
  // Copies: the job must not read fields the GUI thread owns.
  return [this, port, out, dev = Dev, cal = CbData, calFile = CbFileName,
          programPath = Std(ProgramPath)](TJobContext& ctx) mutable {
    OpenPort(port);
    ctx.Cancel().SleepFor(kAfterOpenMs);
    ILineLink& link = ctx.Link();
    out->Version = KivGetVersion(link);
    IdentifyKiv(link, dev, out->Version);
    LoadCalibrationForDevice(cal, programPath, dev);
    if (dev.HasVNA && !calFile.isEmpty() && QFileInfo(calFile).isFile()) {
      out->Calibration.LoadFromFile(Std(calFile));
      out->CalibrationRead = true;
    }
    if (cal.XTalFreq > 0 && out->Version.find("3.") == std::string::npos)
      KivSetXTal(link, cal.XTalFreq);
    KivSetVFO(link, vmOff, 0);
    out->Dev = dev;
    out->CbData = cal;
  };
}

// The VNA limits are stored in kHz: 1,000,000 Hz becomes 1000. Without a calibration read, the
// file name is cleared, so WriteSettings saves it empty.
void TSession::TakeIdentity(const TIdentity& id) {
  Dev = id.Dev;
  Caps = KivCapsOf(Dev);
  CbData = id.CbData;
  VNA_Enabled = Caps.VNAHead;
  if (VNA_Enabled) {
    VnaState.UseQSweep = true;
    VnaState.VNAMinFreq = Dev.VNAMinFreqHz / 1000;
    VnaState.VNAMaxFreq = Dev.VNAMaxFreqHz / 1000;
    if (id.CalibrationRead)
      CurrentCalibration = id.Calibration;
    else
      CbFileName.clear();
  }
}

TJob TSession::DisconnectJob() {
  return [this](TJobContext& ctx) {
    // Declared before the first command, so the port is closed even when a command throws.
    struct Close {
      SerialLink& link;
      // A port that failed (device unplugged) must still be closable.
      ~Close() { link.ClosePort(); }
    } close{Link};
    ILineLink& link = ctx.Link();
    KivSetVFO(link, vmOff, 0);
    KivOff(link);
    ctx.Cancel().SleepFor(kBeforeCloseMs);
  };
}

TJob TSession::OutputsOffJob() const {
  // The caps, modes and VNA flag are copied when the job is made, so it never reads the GUI
  // thread's fields.
  return [caps = Caps, mode = det_mode, vfoMode = vfo_mode,
          vna = VNA_Enabled](TJobContext& ctx) {
    KivOutputsOff(ctx.Link(), caps, mode, vfoMode);
    if (vna)
      VNAStop(ctx.Link());
  };
}

} // namespace rf::wavelark
