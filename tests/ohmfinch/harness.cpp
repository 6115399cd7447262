/*
 * Builds the test session in a temporary folder. It writes any given settings lines as the
 * settings file, starts the simulator server with its command log there, and builds the main
 * window with its error, confirm and file-name prompts answered from the session's lists. It then
 * shows the window and, if asked, connects by picking the simulator's device in the port box and
 * pressing Open. The window is destroyed before the simulator stops. Calibrate runs its three
 * sweeps as one job of the window's runner, then loads the saved file through the Open menu. Click
 * and WaitIdle return only when no job runs and no modal window is open.
 */
#include "harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QTest>

#include "text/numtext.h"
#include "vna/vnacal.h"
#include "vna/vnaproto.h"

namespace rf::test {

Session::Session(const SessionOptions& options) {
  if (!options.iniLines.isEmpty()) {
    QFile ini(dir_.filePath("ohmfinch.ini"));
    // Lines are joined and ended with CR LF. If the file cannot be opened the session starts
    // without settings.
    if (ini.open(QIODevice::WriteOnly))
      ini.write(options.iniLines.join("\r\n").toUtf8() + "\r\n");
  }
  logPath_ = dir_.filePath("vnasim.log").toStdString();
  sim::SimOptions so;
  so.dut = options.dut;
  so.baud = options.baud;
  so.unplugAfter = options.unplugAfter;
  so.silentAfter = options.silentAfter;
  so.logPath = logPath_;
  sim_ = sim::SimServer::Start(options.simPort, so);

  ohmfinch::TOhmfinchOptions o;
  o.settingsPath = dir_.filePath("ohmfinch.ini");
  o.bandsPath = dir_.filePath("ohmfinch.bands.dat");
  o.programDir = dir_.path();
  form_ = std::make_unique<TMainForm>(o);
  form_->Prompts().Error = [this](QWidget*, const QString& m) { errors << m; };
  // Answers are taken from the front, one per confirm. Once they run out every confirm is answered
  // no.
  form_->Prompts().Confirm = [this](QWidget*, const QString&) {
    if (confirmAnswers.empty())
      return false;
    const bool a = confirmAnswers.front();
    confirmAnswers.erase(confirmAnswers.begin());
    return a;
  };
  form_->Prompts().FileName = [this](QWidget*, const ohmfinch::TFileRequest&) {
    // Each file prompt takes the next queued path. An empty string stands for a cancelled dialog.
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
  };
  form_->resize(1000, 600);
  form_->show();
  (void)QTest::qWaitForWindowExposed(form_.get());
  if (options.connect) {
    Find<QComboBox>("ComComboBox1")->setCurrentText(QString::fromStdString(sim_->DevicePath()));
    Click("btnOpenClose");
  }
}

Session::~Session() {
  // The window goes first, while the simulator it may still be talking to is running.
  form_.reset();
  sim_->Stop();
}

std::vector<std::string> Session::Log() const {
  try {
    return text::ReadTextLines(logPath_);
  } catch (...) {
    return {};
  }
}

std::vector<std::string> Session::LogFrom(size_t first) const {
  const std::vector<std::string> all = Log();
  // A mark at or beyond the end gives an empty list, not an out-of-range copy.
  return first < all.size() ? std::vector<std::string>(all.begin() + first, all.end())
                            : std::vector<std::string>{};
}

void Session::Calibrate(int32_t freqMin, int32_t freqMax, int32_t freqStep) {
  auto cal = std::make_shared<TVNACalibrationData>();
  cal->SetGrid(freqMin, freqMax, freqStep);
  // The three sweeps as one job of the window's runner, as the wizard takes them.
  bool ended = false;
  form_->Runner().Start(
      "Calibrate",
      [this, cal, freqMin, freqStep, state = form_->VnaState()](TJobContext& ctx) {
        auto sweep = [&](const char* dut) {
          sim_->Control(std::string("dut ") + dut);
          std::vector<TVNAData> data;
          VNASetFreq(ctx.Link(), freqMin * 1000);
          VNASweep(ctx.Link(), state, freqStep * 1000, cal->MaxFreqIndex + 1, nullptr, data);
          return data;
        };
        const auto open = sweep("open");
        const auto shortData = sweep("short");
        const auto load = sweep("load");
        cal->SetCalibOSL(50, open, shortData, load);
      },
      [&ended](const TJobResult&) { ended = true; });
  // Waits up to 60 s for the job's end callback. The event loop must keep running for it to fire.
  QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
  const QString path = dir_.filePath("test.cvna");
  cal->SaveToFile(path.toStdString());
  // The path is queued before Open1 fires, so the file prompt that action raises takes it.
  fileAnswers << path;
  form_->findChild<QAction*>("Open1")->trigger();
}

void Session::Click(const char* objectName) {
  auto* b = Find<QAbstractButton>(objectName);
  QVERIFY2(b != nullptr, objectName);
  QTest::mouseClick(b, Qt::LeftButton);
  WaitIdle();
}

void Session::WaitIdle() {
  // Polls up to 60000 ms, running events in between, until no job runs and no modal window is
  // open.
  QTRY_VERIFY_WITH_TIMEOUT(!form_->Busy() && QApplication::activeModalWidget() == nullptr, 60000);
}

} // namespace rf::test
