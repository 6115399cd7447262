// A 2001-point impedance sweep in the shown main window against the simulated analyser paced
// at 115200 baud. Goals: the sweep takes at most 1.05 times the time the device needs to send
// its reply bytes, and the event loop is never held up for more than 50 ms.
// Counters: link_ms (10 bits per reply byte), ratio (sweep / link time), max_gap_ms (longest
// pause between ticks of a 2 ms timer during the sweep), gaps_over_50ms, paint_ms (one picture
// of the graph with the three 2001-point curves), idle_max_gap_ms and idle_gaps_over_50ms (the
// same timer over the idle window for as long as the sweeps took), cpu_share (CPU time of the
// whole process during the sweeps as a share of one core). The sweep runs as a job of the
// window's runner; the GUI thread only takes the points in batches.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "graphm.h"
#include "mainform.h"
#include "sim/simserver.h"
#include "vna/vnacal.h"
#include "vna/vnaproto.h"

namespace {

using rf::ohmfinch::TMainForm;

constexpr int kBaud = 115200;
constexpr int kIntervals = 2000; // 2001 points

// Bytes of a reply line as the device prints the reading, with CR LF.
double LineBytes(const rf::TVNAData& d) {
  auto n = [](double v) { return std::to_string(int64_t(v)).size(); };
  return double(n(d.V.Re) + n(d.V.Im) + n(d.I.Re) + n(d.I.Im) + 3 + 2);
}

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs the event loop until the window's runner has no job left.
void WaitIdle(TMainForm& form) {
  if (!form.Busy())
    return;
  QEventLoop loop;
  QObject::connect(&form.Runner(), &rf::TJobRunner::BusyChanged, &loop, [&loop](bool busy) {
    if (!busy)
      loop.quit();
  });
  loop.exec();
}

// Runs `job` on the window's runner and waits for it.
void RunJob(TMainForm& form, rf::TJob job) {
  form.Runner().Start("bench", std::move(job));
  WaitIdle(form);
}

void BM_WindowSweep(benchmark::State& state) {
  QTemporaryDir dir;
  rf::sim::SimOptions so;
  so.dut = "rlc:50,1u,400p";
  so.baud = kBaud;
  auto sim = rf::sim::SimServer::Start("vna", so);

  rf::ohmfinch::TOhmfinchOptions o;
  o.settingsPath = dir.filePath("ohmfinch.ini");
  o.bandsPath = dir.filePath("ohmfinch.bands.dat");
  o.programDir = dir.path();
  TMainForm form(o);
  QString error;
  form.Prompts().Error = [&](QWidget*, const QString& m) { error = m; };
  const QString calPath = dir.filePath("bench.cvna");
  form.Prompts().FileName = [&](QWidget*, const rf::ohmfinch::TFileRequest&) { return calPath; };
  form.resize(1100, 620);
  form.show();
  form.findChild<QComboBox*>("ComComboBox1")
      ->setCurrentText(QString::fromStdString(sim->DevicePath()));
  form.Guard([&] { form.OpenDevice(); });
  WaitIdle(form);

  // A coarse calibration is enough: the sweep's cost does not depend on it.
  rf::TVNACalibrationData cal;
  cal.SetGrid(1000, 60000, 1000);
  std::vector<rf::TVNAData> open, shortData, load;
  for (auto [dut, data] : {std::pair{"open", &open}, {"short", &shortData}, {"load", &load}}) {
    sim->Control(std::string("dut ") + dut);
    RunJob(form, [&, data = data](rf::TJobContext& ctx) {
      rf::VNASetFreq(ctx.Link(), 1000000);
      rf::VNASweep(ctx.Link(), form.VnaState(), 1000000, cal.MaxFreqIndex + 1, nullptr, *data);
    });
  }
  cal.SetCalibOSL(50, open, shortData, load);
  cal.SaveToFile(calPath.toStdString());
  form.findChild<QAction*>("Open1")->trigger();
  sim->Control("dut " + so.dut);
  form.Session().range_start = 1000;
  form.Session().range_stop = 60000;
  form.Session().range_points = kIntervals;

  // The reply bytes of such a sweep, read straight from the link.
  std::vector<rf::TVNAData> raw;
  const int32_t step = (60000000 - 1000000) / kIntervals;
  RunJob(form, [&](rf::TJobContext& ctx) {
    rf::VNASetFreq(ctx.Link(), 1000000);
    rf::VNASweep(ctx.Link(), form.VnaState(), step, kIntervals + 1, nullptr, raw);
    rf::VNAStop(ctx.Link());
  });
  double bytes = 0;
  for (const rf::TVNAData& d : raw)
    bytes += LineBytes(d);
  const double linkSeconds = bytes * 10 / kBaud;

  auto* run = form.findChild<QPushButton*>("btnRun");
  double seconds = 0, maxGapMs = 0, cpuSeconds = 0;
  int longGaps = 0;
  for (auto _ : state) {
    form.Data() = rf::TMeasuredData{}; // a fresh sweep each time
    QElapsedTimer gap;
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const double ms = double(gap.nsecsElapsed()) / 1e6;
      maxGapMs = std::max(maxGapMs, ms);
      longGaps += ms > 50;

      gap.restart();
    });
    gap.start();
    ticker.start();
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    run->click();
    WaitIdle(form);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpuSeconds += CpuSeconds() - cpu0;
    ticker.stop();
    state.SetIterationTime(s);
    seconds += s;
    if (!error.isEmpty() || int(form.Data().data.size()) != kIntervals + 1)
      state.SkipWithError(error.isEmpty() ? "points missing" : qPrintable(error));
  }
  // The same ticker over an idle event loop for as long as the sweeps took: what the machine
  // itself holds the loop up by (a virtual machine can stop for tens of milliseconds at a time),
  // to tell the sweep's own pauses from those.
  double idleMaxGapMs = 0;
  int idleLongGaps = 0;
  {
    QElapsedTimer gap;
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const double ms = double(gap.nsecsElapsed()) / 1e6;
      idleMaxGapMs = std::max(idleMaxGapMs, ms);
      idleLongGaps += ms > 50;
      gap.restart();
    });
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    gap.start();
    ticker.start();
    loop.exec();
  }
  state.counters["idle_max_gap_ms"] = idleMaxGapMs;
  state.counters["idle_gaps_over_50ms"] = idleLongGaps;

  QElapsedTimer paint;
  paint.start();
  for (int k = 0; k < 5; ++k)
    (void)form.Graph()->DrawToBitmap();
  state.counters["paint_ms"] = double(paint.nsecsElapsed()) / 5e6;
  const double perSweep = seconds / double(state.iterations());
  state.counters["link_ms"] = linkSeconds * 1000;
  state.counters["ratio"] = perSweep / linkSeconds;
  state.counters["max_gap_ms"] = maxGapMs;
  state.counters["gaps_over_50ms"] = longGaps;
  state.counters["cpu_share"] = cpuSeconds / seconds;
}

BENCHMARK(BM_WindowSweep)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// Widgets need a QApplication; run with QT_QPA_PLATFORM=offscreen where there is no display.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
