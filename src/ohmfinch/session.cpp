#include "session.h"

#include <QFileInfo>

#include "base/errors.h"
#include "programfiles.h"
#include "sim/simserver.h"

namespace rf::ohmfinch {

namespace {

// The device may reset when DTR rises: it is given this long before it is asked anything.
constexpr int kSettleMs = 200;

} // namespace

TOhmfinchOptions TOhmfinchOptions::FromArguments(const QStringList& args) {
  TOhmfinchOptions o;
  o.settingsPath = ProgramFilePath(QStringLiteral(".ini"));
  o.bandsPath = ProgramFilePath(QStringLiteral(".bands.dat"));
  o.programDir = QFileInfo(o.settingsPath).absolutePath();
  o.kivBaud = !args.isEmpty() && args.first() == QLatin1String("kiv"); // case-sensitive
  o.demo = args.contains(QStringLiteral("--demo"));
  return o;
}

TSession::TSession(const TOhmfinchOptions& options)
    : options_(options), runner_(std::make_unique<TJobRunner>(link_)) {}

TSession::~TSession() {
  runner_.reset();
  link_.ClosePort();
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

sim::SimServer* TSession::Simulator() const {
  return link_.Simulator();
}

} // namespace rf::ohmfinch
