// Serial link figures: 10 000-point sweeps of both command sets over a simulator's
// pseudo-terminal, unpaced (what the link itself can carry) and paced at 115200 baud (how
// close a sweep comes to the time its bytes need on the wire), and the processor time a
// GUI-thread wait costs while nothing arrives.

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <ctime>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/errors.h"
#include "kiv/kivproto.h"
#include "seriallink.h"
#include "sim/simserver.h"
#include "simports.h"
#include "vna/vnaproto.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPoints = 10000;
constexpr int kBaud = 115200;

rf::sim::SimOptions Options(int paceBaud) {
  rf::sim::SimOptions o;
  o.dut = "bandpass";
  o.baud = paceBaud;
  return o;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Reports points per second and, when paced, the elapsed time over the time the reply bytes
// need at 10 bits per byte.
void Report(benchmark::State& state, double seconds, double replyBytes, int paceBaud) {
  state.counters["points_per_s"] =
      benchmark::Counter(double(kPoints) * double(state.iterations()) / seconds);
  if (paceBaud > 0) {
    const double wireSeconds = replyBytes * 10.0 / paceBaud;
    state.counters["x_wire_time"] = seconds / wireSeconds;
  }
}

void BM_KivSweep(benchmark::State& state) {
  const int paceBaud = int(state.range(0));
  rf::SerialLink link;
  rf::simports::OpenPort(link, "sim:kiv/v3", kBaud, Options(paceBaud));
  rf::TKivDevice dev;
  rf::IdentifyKiv(link, dev, rf::KivGetVersion(link));
  double seconds = 0, replyBytes = 0;
  int points = 0;
  for (auto _ : state) {
    points = 0;
    const auto t0 = Clock::now();
    rf::KivSetFreq(link, 1000000);
    rf::KivSweepRF(link, 10000, kPoints, [&](int, const std::string& line) {
      benchmark::DoNotOptimize(rf::KivParseReading(dev, line));
      replyBytes += double(line.size() + 2); // CR LF
      ++points;
    });
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    seconds += s;
    state.SetIterationTime(s);
    if (points != kPoints)
      state.SkipWithError("points missing");
  }
  Report(state, seconds, replyBytes, paceBaud);
}

// The same paced sweep read straight from the pseudo-terminal, without the link: the baseline
// that shows how much of the paced figure is the simulator's own pacing and how much the link.
void BM_KivSweepRawPty(benchmark::State& state) {
  const int paceBaud = int(state.range(0));
  auto server = rf::sim::SimServer::Start("sim:kiv/v3", Options(paceBaud));
  const int fd = open(server->DevicePath().c_str(), O_RDWR | O_NOCTTY);
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  const std::string command = "f 1000000\rr 10000 " + std::to_string(kPoints) + "\r";
  double seconds = 0, replyBytes = 0;
  char buf[65536];
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (write(fd, command.data(), command.size()) != ssize_t(command.size()))
      state.SkipWithError("write failed");
    int lines = 0;
    while (lines < kPoints) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        state.SkipWithError("read failed");
        break;
      }
      for (ssize_t i = 0; i < n; ++i)
        lines += buf[i] == '\n';
      replyBytes += double(n);
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  close(fd);
  Report(state, seconds, replyBytes, paceBaud);
}

void BM_VnaSweep(benchmark::State& state) {
  const int paceBaud = int(state.range(0));
  rf::SerialLink link;
  rf::simports::OpenPort(link, "sim:vna", kBaud, Options(paceBaud));
  rf::TVNAState vna;
  vna.UseQSweep = rf::UseQSweepFor(rf::VNAGetVersion(link));
  std::vector<rf::TVNAData> data;
  double seconds = 0, replyBytes = 0;
  for (auto _ : state) {
    int points = 0;
    const auto t0 = Clock::now();
    rf::VNASetFreq(link, 1000000);
    rf::VNASweep(
        link, vna, 10000, kPoints, [&](int, const rf::TVNAData&) { ++points; }, data);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    seconds += s;
    state.SetIterationTime(s);
    rf::VNAStop(link);
    if (points != kPoints)
      state.SkipWithError("points missing");
  }
  // The replies are the decoded integers as the device prints them.
  for (const rf::TVNAData& d : data)
    replyBytes +=
        double(std::to_string(int64_t(d.V.Re)).size() + std::to_string(int64_t(d.V.Im)).size() +
               std::to_string(int64_t(d.I.Re)).size() + std::to_string(int64_t(d.I.Im)).size() + 3 +
               2) *
        double(state.iterations());
  Report(state, seconds, replyBytes, paceBaud);
}

// A wait for a reply on the GUI thread while the device is silent: the thread must sleep on the
// buffer's condition between short rounds of event processing, not spin.
void BM_GuiThreadIdleWait(benchmark::State& state) {
  rf::SerialLink link;
  rf::simports::OpenPort(link, "sim:kiv/v3", kBaud, Options(kBaud));
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = ProcessCpuSeconds();
    const auto t0 = Clock::now();
    try {
      link.WaitLine(1000);
      state.SkipWithError("a line arrived from a silent device");
    } catch (const rf::TimeoutError&) {
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(s);
    wall += s;
    cpu += ProcessCpuSeconds() - c0;
  }
  state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
}

BENCHMARK(BM_KivSweep)->Arg(0)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KivSweep)->Arg(kBaud)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KivSweepRawPty)
    ->Arg(kBaud)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VnaSweep)->Arg(0)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VnaSweep)->Arg(kBaud)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiThreadIdleWait)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// The link's I/O thread runs a Qt event loop and GUI-thread waits process Qt events.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
