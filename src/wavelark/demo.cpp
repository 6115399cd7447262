// Demo mode on the built-in simulator.
#include "demo.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QTextStream>

#include <cstdio>

#include "kiv/kivproto.h"
#include "mainform.h"
#include "simports.h"
#include "throughcal.h"

namespace rf {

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

// The calibration counts as loaded when entry 1 of MagNarrow is non-zero; ConnectDemo measures a
// through reference only when this test is false.
bool Calibrated(const TMainForm& f) {
  return f.CbData.MagNarrow[1] != 0;
}

void ConnectDemo(TMainForm& form, const QString& dut) {
  // The simulator starts with a through connection, so a through-reference measurement, if one is
  // needed, sees a direct path; the requested device is switched in only afterwards.
  form.SimOptions.dut = "through";
  form.ConnectOrDisconnect();
  // ConnectOrDisconnect returns without opening when the form is busy or repeating, and a failed
  // open leaves the port closed; in both cases nothing is measured or sent.
  if (!form.IsConnected())
    return;
  if (!Calibrated(form))
    form.CbData =
        MeasureThroughCalibration(form.Link, form.Dev, simports::kKivDbPerCount);
  // Simulator gives null for a link that is not a simulator port, so the device command goes only
  // to the built-in simulator.
  if (SimPort* s = simports::Simulator(form.Link))
    s->Control("dut " + dut.toStdString());
}

} // namespace

// The panel keeps a reference to the form, and every action works on the form's link and error
// handler.
TDemoPanel::TDemoPanel(TMainForm& form) : QDockWidget("Simulator", &form), form_(form) {
  setObjectName("dockSimulator");
  auto* w = new QWidget(this);
  auto* l = new QFormLayout(w);
  cbModel = new QComboBox(w);
  cbModel->setObjectName("cbSimModel");
  // Only port names starting with "sim:kiv/" are listed, so the model box holds the simulated
  // editions only.
  for (const QString& name : simports::Names())
    if (name.startsWith("sim:kiv/"))
      cbModel->addItem(name);
  cbDut = new QComboBox(w);
  cbDut->setObjectName("cbSimDut");
  // Editable so that any device string the simulator understands can be typed, beyond the preset
  // list.
  cbDut->setEditable(true);
  for (const char* d : kDuts)
    cbDut->addItem(d);
  l->addRow("Model", cbModel);
  // Both boxes are sized for 14 characters, so long presets such as the bandpass specification do
  // not widen the 280-pixel dock.
  for (QComboBox* c : {cbModel, cbDut}) {
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(14);
  }
  l->addRow("Device", cbDut);
  auto* hint = new QLabel("The simulated sweeper: choose\nits model and what is connected.", w);
  l->addRow(hint);
  setWidget(w);
  setMaximumWidth(280);
  // activated fires only on a user choice and not on setCurrentText, so the presetting in
  // StartDemo does not trigger a reconnect.
  connect(cbModel, &QComboBox::activated, this, [this] { ApplyModel(); });
  connect(cbDut, &QComboBox::activated, this, [this] { ApplyDut(); });
}

void TDemoPanel::ApplyModel() {
  if (form_.Busy() || form_.RepeatRunning()) return; // the port is in use
  try {
    // The open port is closed first; otherwise ConnectOrDisconnect inside ConnectDemo would
    // disconnect instead of opening the newly chosen model.
    if (form_.IsConnected())
      form_.ConnectOrDisconnect();
    form_.SetPortName(cbModel->currentText());
    ConnectDemo(form_, cbDut->currentText());
  } catch (const std::exception& e) {
    form_.OnError(QString::fromStdString(e.what()));
  }
}

void TDemoPanel::ApplyDut() {
  try {
    // A new device needs no reconnect: one control line goes to the simulator, and nothing happens
    // when the link is not a simulator.
    if (SimPort* s = simports::Simulator(form_.Link))
      s->Control("dut " + cbDut->currentText().toStdString());
  } catch (const std::exception& e) {
    form_.OnError(QString::fromStdString(e.what()));
  }
}

TDemoPanel* StartDemo(TMainForm& form, const QString& dut) {
  auto* panel = new TDemoPanel(form);
  form.addDockWidget(Qt::RightDockWidgetArea, panel);
  // The boxes are preset to the model and device that the connection below uses, so the panel
  // shows the live state.
  panel->cbModel->setCurrentText("sim:kiv/v3");
  panel->cbDut->setCurrentText(dut);
  form.SimOptions.baud = SerialLink::kDefaultBaud; // paced like the real device
  form.SetPortName("sim:kiv/v3");
  try {
    ConnectDemo(form, dut);
  } catch (const std::exception& e) {
    form.OnError(QString::fromStdString(e.what()));
  }
  return panel;
}

int RunHeadlessDemo(TMainForm& form, const QString& dir) {
  QString error;
  // Errors are collected instead of shown: each form step reports through OnError, and a recorded
  // message decides the exit code.
  form.OnError = [&error](const QString& msg) { error = msg; };
  QDir().mkpath(dir);
  auto* panel = new TDemoPanel(form);
  form.addDockWidget(Qt::RightDockWidgetArea, panel);
  panel->cbModel->setCurrentText("sim:kiv/v3");
  panel->cbDut->setCurrentText("bandpass");
  // One sweep from 9.5 MHz to 11.9 MHz in 400 points with the narrow detector; UpdateCaptions
  // brings the buttons in line before the window is grabbed.
  form.range_start = 9500000;
  form.range_stop = 11900000;
  form.range_points = 400;
  form.det_mode = mdNarrow;
  form.UpdateCaptions();
  form.SimOptions.baud = 0; // as fast as it goes: nobody watches
  form.SetPortName("sim:kiv/v3");
  try {
    ConnectDemo(form, "bandpass");
  } catch (const std::exception& e) {
    error = QString::fromStdString(e.what());
  }
  // Each step runs only while no error has been recorded, so a failed connect skips both the sweep
  // and the filter report.
  if (error.isEmpty())
    form.New();
  if (error.isEmpty())
    form.FilterParameters();
  if (!error.isEmpty()) {
    std::fprintf(stderr, "wavelark demo: %s\n", error.toLocal8Bit().constData());
    return 1;
  }
  const QString trk = QDir(dir).absoluteFilePath("wavelark-demo.trk");
  const QString png = QDir(dir).absoluteFilePath("wavelark-demo.png");
  try {
    form.SaveTracks(trk);
    // grab renders the whole window, controls included, not just the graph.
    if (!form.grab().save(png))
      throw std::runtime_error("cannot write " + png.toStdString());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wavelark demo: %s\n", e.what());
    return 1;
  }
  // On success only the two absolute paths go to standard output, one per line.
  std::printf("%s\n%s\n", trk.toLocal8Bit().constData(), png.toLocal8Bit().constData());
  return 0;
}

} // namespace rf
