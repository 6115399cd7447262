// Demo mode on the built-in simulator.
#include "demopanel.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "mainform.h"
#include "picturesave.h"
#include "simports.h"
#include "throughcal.h"

namespace rf::wavelark {

namespace {

// Devices offered in the panel; the list is editable for any other simulator device.
const char* const kDuts[] = {"bandpass",
                             "bandpass:7.05M,50k,5,0.5,200",
                             "through",
                             "atten:10",
                             "atten:20",
                             "crystal",
                             "rlc:20,1u,100p",
                             "r:100",
                             "open",
                             "short",
                             "load"};

bool Calibrated(TMainForm& f) {
  return f.Session().CbData.MagNarrow[1] != 0;
}

// The simulator behind the port: everything the demo asks of it goes through here.
void SetDut(TMainForm& form, const QString& dut) {
  if (SimPort* s = simports::Simulator(form.Session().Link))
    s->Control("dut " + dut.toStdString());
}

void SetSimulatorPacing(TMainForm& form, int baud) {
  form.Session().SimOptions.baud = baud;
}

// Connects with a through on the generator, takes the through reference when no detector
// calibration was loaded, then connects `dut`.
void ConnectDemo(TMainForm& form, const QString& dut, std::function<void()> then) {
  form.Session().SimOptions.dut = "through";
  auto connectDut = [&form, dut, then] {
    try {
      SetDut(form, dut);
    } catch (const std::exception& e) {
      form.OnError(QString::fromStdString(e.what()));
      return;
    }
    if (then)
      then();
  };
  form.Connect([&form, connectDut] {
    if (Calibrated(form)) {
      connectDut();
      return;
    }
    auto cal = std::make_shared<TCalibrationData>();
    form.Runner().Start(
        "Through reference",
        [cal, dev = form.Session().Dev](TJobContext& ctx) {
          *cal = MeasureThroughCalibration(ctx.Link(), dev, simports::kKivDbPerCount);
        },
        [&form, cal, connectDut](const TJobResult& r) {
          if (!r.ok)
            return;
          form.Session().CbData = *cal;
          connectDut();
        },
        &form);
  });
}

} // namespace

TDemoPanel::TDemoPanel(TMainForm& form) : QWidget(nullptr, Qt::Tool), form_(form) {
  setObjectName("dockSimulator");
  setWindowTitle("Simulator");
  auto* l = new QFormLayout(this);
  cbModel = new QComboBox(this);
  cbModel->setObjectName("cbSimModel");
  for (const QString& portName : simports::Names())
    if (portName.startsWith("sim:kiv/"))
      cbModel->addItem(portName);
  cbDut = new QComboBox(this);
  cbDut->setObjectName("cbSimDut");
  cbDut->setEditable(true);
  for (const char* d : kDuts)
    cbDut->addItem(d);
  l->addRow("Model", cbModel);
  for (QComboBox* c : {cbModel, cbDut}) {
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(14);
  }
  l->addRow("Device", cbDut);
  l->addRow(new QLabel("The simulated sweeper: choose\nits model and what is connected.", this));
  connect(cbModel, &QComboBox::activated, this, [this] { ApplyModel(); });
  connect(cbDut, &QComboBox::activated, this, [this] { ApplyDut(); });
  connect(&form, &QObject::destroyed, this, [this] { delete this; });
}

void TDemoPanel::ApplyModel(std::function<void()> then) {
  if (form_.Busy() || form_.RepeatRunning())
    return; // the port is in use
  auto reconnect = [this, then] {
    form_.SetPortName(cbModel->currentText());
    ConnectDemo(form_, cbDut->currentText(), then);
  };
  if (form_.IsConnected())
    form_.Disconnect(reconnect);
  else
    reconnect();
}

void TDemoPanel::ApplyDut() {
  try {
    SetDut(form_, cbDut->currentText());
  } catch (const std::exception& e) {
    form_.OnError(QString::fromStdString(e.what()));
  }
}

TDemoPanel* StartDemo(TMainForm& form, const QString& dut, std::function<void()> then) {
  auto* panel = new TDemoPanel(form);
  panel->cbModel->setCurrentText("sim:kiv/v3");
  panel->cbDut->setCurrentText(dut);
  // Beside the main window, not over it.
  panel->adjustSize();
  panel->move(form.frameGeometry().topRight() + QPoint(8, 0));
  panel->show();
  SetSimulatorPacing(form, SerialLink::kDefaultBaud); // paced like the real device
  form.SetPortName("sim:kiv/v3");
  ConnectDemo(form, dut, std::move(then));
  return panel;
}

void RunHeadlessDemo(TMainForm& form, const QString& dir, std::function<void(int)> finished) {
  auto ended = std::make_shared<bool>(false);
  auto finish = [ended, finished](int code, const QString& error) {
    if (*ended)
      return;
    *ended = true;
    if (!error.isEmpty())
      std::fprintf(stderr, "wavelark demo: %s\n", error.toLocal8Bit().constData());
    finished(code);
  };
  form.OnError = [finish](const QString& msg) { finish(1, msg); };
  QDir().mkpath(dir);
  TSession& s = form.Session();
  s.range_start = 9500000;
  s.range_stop = 11900000;
  s.range_points = 400;
  s.det_mode = mdNarrow;
  form.UpdateCaptions();
  SetSimulatorPacing(form, 0); // as fast as it goes: nobody watches
  form.SetPortName("sim:kiv/v3");
  QObject::connect(&form, &TMainForm::SweepFinished, &form, [&form, dir, finish] {
    // Once the runner is idle and the controls show it, so the picture shows the window at rest.
    QTimer::singleShot(0, &form, [&form, dir, finish] {
      try {
        form.FilterParameters();
        const QString trk = QDir(dir).absoluteFilePath("wavelark-demo.trk");
        const QString png = QDir(dir).absoluteFilePath("wavelark-demo.png");
        form.SaveTracks(trk);
        SavePicture(form.grab().toImage(), png);
        std::printf("%s\n%s\n", trk.toLocal8Bit().constData(), png.toLocal8Bit().constData());
        std::fflush(stdout);
        finish(0, {});
      } catch (const std::exception& e) {
        finish(1, QString::fromStdString(e.what()));
      }
    });
  });
  ConnectDemo(form, "bandpass", [&form, finish] {
    // After the completion that called us, once the busy guard has seen the runner idle.
    QTimer::singleShot(0, &form, [&form, finish] {
      try {
        form.New();
      } catch (const std::exception& e) {
        finish(1, QString::fromStdString(e.what()));
      }
    });
  });
}

} // namespace rf::wavelark
