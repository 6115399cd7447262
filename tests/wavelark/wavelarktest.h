#pragma once
// A Wavelark main window against a simulated sweeper on a pseudo-terminal, with the
// simulator's command log: the window opens the terminal like a serial port.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

#include "kiv/kivproto.h"
#include "jobrunner.h"
#include "mainform.h"
#include "sim/simserver.h"
#include "simports.h"
#include "throughcal.h"

namespace rf::test {

class Bench {
public:
  // model: "v3", "v3-vna", "xalt", ...; baud 0 replies as fast as it can.
  explicit Bench(const std::string& model, const std::string& dut = "through", int baud = 0,
                 int unplugAfter = -1) {
    sim::SimOptions o;
    o.dut = dut;
    o.baud = baud;
    o.unplugAfter = unplugAfter;
    o.logPath = Path("sim.log").toStdString();
    sim = sim::SimServer::Start("kiv/" + model, o);
    dut_ = dut;
    MakeForm();
  }

  void MakeForm() {
    form = std::make_unique<wavelark::TMainForm>(Path("wavelark"));
    form->ThousandsSep = ",";
    form->OnError = [this](const QString& m) { errors << m; };
    form->SetPortName(QString::fromStdString(sim->DevicePath()));
  }

  QString Path(const QString& name) const { return dir.filePath(name); }

  // Waits until the window's runner has no job left (the completions have run).
  bool WaitIdle(int timeoutMs = 30000) const {
    QElapsedTimer t;
    t.start();
    while (form->Runner().Busy() && t.elapsed() < timeoutMs)
      QTest::qWait(5);
    return !form->Runner().Busy();
  }

  // Runs `fn` over the window's link as a job of its runner and waits for it.
  void RunJob(std::function<void(ILineLink&)> fn) {
    form->Runner().Start("test", [fn](TJobContext& ctx) { fn(ctx.Link()); });
    QVERIFY(WaitIdle());
  }

  void Connect() {
    form->ConnectOrDisconnect();
    QVERIFY(WaitIdle());
    QVERIFY2(form->IsConnected(), qPrintable(errors.join("; ")));
  }

  // Connect, then take the through reference the levels are measured against.
  void ConnectCalibrated() {
    Connect();
    Dut("through");
    TCalibrationData cal;
    RunJob([&](ILineLink& link) {
      cal = MeasureThroughCalibration(link, form->Session().Dev,
                                      simports::kKivDbPerCount);
    });
    form->Session().CbData = cal;
    Dut(dut_);
    Since(0, "f 0"); // the reference's last command has reached the device
  }

  void Dut(const std::string& dut) { sim->Control("dut " + dut); }

  QStringList Log() const {
    QFile f(Path("sim.log"));
    if (!f.open(QIODevice::ReadOnly))
      return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  int Mark() const { return static_cast<int>(Log().size()); }
  // Commands received since `mark`, once the last one is `last` (commands without a reply
  // reach the simulator a moment after the window has moved on).
  QStringList Since(int mark, const QString& last = QString(), int timeoutMs = 3000) const {
    QElapsedTimer t;
    t.start();
    QStringList l;
    do {
      l = Log().mid(mark);
      if (last.isEmpty() || (!l.isEmpty() && l.back() == last))
        break;
      QTest::qWait(10);
    } while (t.elapsed() < timeoutMs);
    return l;
  }

  QTemporaryDir dir;
  std::unique_ptr<sim::SimServer> sim;
  std::unique_ptr<wavelark::TMainForm> form;
  QStringList errors;

private:
  std::string dut_;
};

} // namespace rf::test
