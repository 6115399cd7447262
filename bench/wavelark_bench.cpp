// Wavelark figures: a 10 000-point "Run" against the unpaced simulated sweeper with the main
// window shown, with the largest gap between the ticks of a 5 ms timer while it runs (how long
// the window could not react) beside the largest gap of the same window idle for as long (the
// machine's own pauses), and the time from creating the main window to its first paint.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "jobrunner.h"
#include "mainform.h"
#include "sim/simserver.h"

namespace {

constexpr int kPoints = 10000;

// Records when the graph was painted first.
class PaintWatch : public QObject {
public:
  bool painted = false;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint)
      painted = true;
    return false;
  }
};

// Runs the event loop until `done` holds, recording the largest gap between 5 ms ticks.
template <class Done> qint64 LongestGapNs(Done done) {
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = 0, maxGap = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    maxGap = std::max(maxGap, now - lastTick);
    lastTick = now;
  });
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done())
      loop.quit();
  });
  ticker.start();
  poll.start();
  loop.exec();
  ticker.stop();
  return std::max(maxGap, clock.nsecsElapsed() - lastTick);
}

void BM_SweepWithWindowShown(benchmark::State& state) {
  QTemporaryDir dir;
  rf::sim::SimOptions o;
  o.baud = 0; // as fast as the link carries it
  o.dut = "bandpass";
  auto sim = rf::sim::SimServer::Start("kiv/v3", o);
  rf::wavelark::TMainForm form(dir.filePath("wavelark"));
  QString error;
  form.OnError = [&](const QString& m) { error = m; };
  form.resize(1100, 640);
  form.show();
  form.SetPortName(QString::fromStdString(sim->DevicePath()));
  form.ConnectOrDisconnect();
  rf::TJobRunner& runner = form.Runner();
  LongestGapNs([&] { return !runner.Busy(); });
  if (!form.IsConnected()) {
    state.SkipWithError(qPrintable("connect failed: " + error));
    return;
  }
  rf::wavelark::TSession& s = form.Session();
  s.range_start = 1000000;
  s.range_stop = 1000000 + 10 * (kPoints - 1) * 100; // step 1000 Hz
  s.range_points = kPoints - 1;

  qint64 sweepGap = 0, idleGap = 0, sweepNs = 0;
  int64_t points = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    form.Run();
    sweepGap = std::max(sweepGap, LongestGapNs([&] { return !runner.Busy(); }));
    const qint64 ns = t.nsecsElapsed();
    sweepNs += ns;
    points += form.GraphM->Curves().Last()->Count();
    // The same window idle for as long as the sweep took.
    state.PauseTiming();
    QElapsedTimer idle;
    idle.start();
    idleGap = std::max(idleGap, LongestGapNs([&] { return idle.nsecsElapsed() >= ns; }));
    state.ResumeTiming();
  }
  if (!error.isEmpty())
    state.SkipWithError(qPrintable(error));
  state.counters["points_per_s"] = double(points) / (double(sweepNs) / 1e9);
  state.counters["max_stall_ms"] = double(sweepGap) / 1e6;
  state.counters["idle_max_stall_ms"] = double(idleGap) / 1e6;
  state.counters["points"] = double(points) / double(state.iterations());
}
BENCHMARK(BM_SweepWithWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_StartToFirstPaint(benchmark::State& state) {
  QTemporaryDir dir;
  for (auto _ : state) {
    PaintWatch watch;
    auto form = std::make_unique<rf::wavelark::TMainForm>(dir.filePath("wavelark"));
    form->GraphM->installEventFilter(&watch);
    form->resize(1100, 640);
    form->show();
    while (!watch.painted)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    form->GraphM->removeEventFilter(&watch);
    state.PauseTiming();
    form->hide();
    form.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
