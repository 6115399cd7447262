/*
 * Holds the session's settings, calibration and device opening. ReadSettings fills the range,
 * reference impedance and calibration name from the ini file and returns the window's choices, and
 * SaveSettings writes the same keys back and saves the file. The destructor stops the job runner
 * before closing the port. OpenAndIdentify opens the port, waits, and asks the device for its
 * firmware text, closing the port again on any failure.
 */
#include "session.h"

#include <QFileInfo>

#include "base/errors.h"
#include "programfiles.h"
#include "simports.h"

namespace rf::ohmfinch {

namespace {

constexpr const char* kSettings = "Settings";

// The device may reset when DTR rises: it is given this long before it is asked anything.
constexpr int kSettleMs = 200;

} // namespace

TOhmfinchOptions TOhmfinchOptions::FromArguments(const QStringList& args) {
  TOhmfinchOptions o;
  o.settingsPath = ProgramFilePath(QStringLiteral(".ini"));
  o.bandsPath = ProgramFilePath(QStringLiteral(".bands.dat"));
  // File dialogs start in the folder that holds the settings file.
  o.programDir = QFileInfo(o.settingsPath).absolutePath();
  // "kiv" counts only as the first argument, while "--demo" may appear anywhere.
  o.kivBaud = !args.isEmpty() && args.first() == QLatin1String("kiv"); // case-sensitive
  o.demo = args.contains(QStringLiteral("--demo"));
  return o;
}

TSession::TSession(const TOhmfinchOptions& options)
    : options_(options), runner_(std::make_unique<TJobRunner>(link_)) {}

TSession::~TSession() {
  // The runner's worker must be gone before the port it may be using is closed, hence the explicit
  // reset first.
  runner_.reset();
  link_.ClosePort();
}

TWindowChoices TSession::ReadSettings() {
  ini_.Load(options_.settingsPath.toStdString());
  // Text that is not a number falls back to the default, so a SystemZ0 of "abc" gives 50.
  impedance_.SystemZ0 = text::StrToFloatDef(ini_.ReadString(kSettings, "SystemZ0", "50"), 50);
  impedance_.MaxSWRLimit = text::StrToFloatDef(ini_.ReadString(kSettings, "MaxSWRLimit", "10"), 10);
  cbFileName_ = QString::fromStdString(ini_.ReadString(kSettings, "CbFileName", ""));
  range_start = ini_.ReadInteger(kSettings, "range_start", 1000);
  range_stop = ini_.ReadInteger(kSettings, "range_stop", 30000);
  range_points = ini_.ReadInteger(kSettings, "range_points", 100);
  TWindowChoices w;
  w.swr = ini_.ReadBool(kSettings, "SWR_vis", true);
  w.r = ini_.ReadBool(kSettings, "R_vis", true);
  w.x = ini_.ReadBool(kSettings, "X_vis", true);
  w.swrLimit = ini_.ReadBool(kSettings, "SWRLimit", true);
  w.port = QString::fromStdString(ini_.ReadString(kSettings, "port", ""));
  return w;
}

void TSession::SaveSettings(const TWindowChoices& w) {
  ini_.WriteString(kSettings, "SystemZ0", text::FloatToStr(impedance_.SystemZ0));
  ini_.WriteString(kSettings, "MaxSWRLimit", text::FloatToStr(impedance_.MaxSWRLimit));
  ini_.WriteString(kSettings, "CbFileName", cbFileName_.toStdString());
  ini_.WriteInteger(kSettings, "range_start", range_start);
  ini_.WriteInteger(kSettings, "range_stop", range_stop);
  ini_.WriteInteger(kSettings, "range_points", range_points);
  ini_.WriteString(kSettings, "port", w.port.toStdString());
  ini_.WriteBool(kSettings, "R_vis", w.r);
  ini_.WriteBool(kSettings, "X_vis", w.x);
  ini_.WriteBool(kSettings, "SWR_vis", w.swr);
  ini_.WriteBool(kSettings, "SWRLimit", w.swrLimit);
  ini_.SaveAs(options_.settingsPath.toStdString());
}

void TSession::NeedCalibration() const {
  if (cbFileName_.isEmpty())
    throw Error("You need select/create calibration first");
}

void TSession::LoadCalibration(const QString& fileName) {
  TVNACalibrationData loaded;
  loaded.LoadFromFile(fileName.toStdString());
  calibration_ = std::move(loaded);
  cbFileName_ = fileName;
}

std::string TSession::OpenAndIdentify(TJobContext& ctx, const QString& port) {
  try {
    link_.OpenPort(port, Baud());
    ctx.Cancel().SleepFor(kSettleMs);
    return VNAGetVersion(ctx.Link());
  } catch (...) {
    // A device that does not identify itself is not ours to keep open.
    link_.ClosePort();
    throw;
  }
}

SimPort* TSession::Simulator() const {
  return simports::Simulator(link_);
}

} // namespace rf::ohmfinch
