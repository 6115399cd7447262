// Graph control benchmarks (offscreen):
//  - DrawToBitmap of a 918 x 457 graph with 8 visible tracks of 100 000 noisy points each
//    (goal: median at most 20 ms) and with one track of 1 000 000 points (at most 30 ms);
//  - appending 10 000 points one at a time, requesting a repaint after each and processing
//    events after each, as a sweep does (goal: under 1 s in total);
//  - bytes per stored point after appending one at a time (goal: at most 20);
//  - writing and reading the track text of 100 000 points.
#include "graph/tracktext.h"
#include "graphm.h"

#include <QApplication>
#include <QEvent>
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>

using namespace rf;

namespace {

TColor Palette(int i) {
  static const TColor kColors[] = {0x0000FF, 0xFF0000, 0x008000, 0x000000,
                                   0x808000, 0x800080, 0x000080, 0x008080};
  return kColors[i % 8];
}

// Sweeper-like graph: 1 - 30 MHz, levels in dB with detector noise.
void FillNoisy(TGraphM& g, int tracks, int points) {
  g.resize(918, 457);
  g.SetShowTextScale(false);
  g.SetMinXValue(1e6);
  g.SetMaxXValue(30e6);
  g.SetMinYValue(-40);
  g.SetMaxYValue(5);
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0, 1.5);
  for (int t = 0; t < tracks; ++t) {
    TCurve* c = g.Curves().Add();
    c->SetThickLine(3);
    c->SetColor(Palette(t));
    c->Reserve(points);
    for (int i = 0; i < points; ++i) {
      const double f = 1e6 + 29e6 * i / (points - 1);
      const double x = (f - 10e6 - t * 2e6) / 3e6;
      c->AddPoint(f, -35 + 33 / (1 + x * x) + noise(rng));
    }
  }
}

void BM_DrawToBitmap_8x100k(benchmark::State& state) {
  TGraphM g;
  FillNoisy(g, 8, 100000);
  for (auto _ : state)
    benchmark::DoNotOptimize(g.DrawToBitmap());
}
BENCHMARK(BM_DrawToBitmap_8x100k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_DrawToBitmap_1x1M(benchmark::State& state) {
  TGraphM g;
  FillNoisy(g, 1, 1000000);
  for (auto _ : state)
    benchmark::DoNotOptimize(g.DrawToBitmap());
}
BENCHMARK(BM_DrawToBitmap_1x1M)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// A sweep of 10 000 readings on a shown graph with two earlier tracks of the same length:
// append, request a repaint, process events; per iteration the whole sweep.
void BM_Sweep10kPointsWithEvents(benchmark::State& state) {
  TGraphM g;
  FillNoisy(g, 2, 10000);
  g.show();
  QCoreApplication::processEvents();
  // Counts the paints, to show that the graph really repaints while the sweep runs.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      paints += e->type() == QEvent::Paint;
      return false;
    }
  } counter;
  g.installEventFilter(&counter);
  for (auto _ : state) {
    TCurve* c = g.Curves().Add();
    c->SetThickLine(3);
    for (int i = 0; i < 10000; ++i) {
      c->AddPoint(1e6 + 2900.0 * i, -20 + 10 * std::sin(i * 0.01));
      g.Invalidate();
      QCoreApplication::processEvents();
    }
    state.PauseTiming();
    g.Curves().Delete(g.Curves().Count() - 1);
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["paints_per_sweep"] = double(counter.paints) / double(state.iterations());
}
BENCHMARK(BM_Sweep10kPointsWithEvents)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BytesPerPoint(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double bytesPerPoint = 0;
  for (auto _ : state) {
    TCurve c;
    for (int i = 0; i < n; ++i)
      c.AddPoint(i, i);
    bytesPerPoint = double(c.Points().capacity() * sizeof(TGraphPoint) + sizeof(TCurve)) / n;
  }
  state.counters["bytes_per_point"] = bytesPerPoint;
}
BENCHMARK(BM_BytesPerPoint)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

void BM_TrackTextRoundTrip100k(benchmark::State& state) {
  TGraphM g;
  FillNoisy(g, 1, 100000);
  for (auto _ : state) {
    std::vector<std::string> lines;
    g.SaveToStrings(lines);
    TCurves curves;
    std::vector<TGraphPoint> markers;
    LoadTracksFromStrings(lines, markers, curves);
    benchmark::DoNotOptimize(curves.Count());
  }
}
BENCHMARK(BM_TrackTextRoundTrip100k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
