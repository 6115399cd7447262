// Console tool figures. StartToFirstCommand: from starting ohmfinch-cli until the simulator
// has received its first command ("w"). PacedSweep2001: a 2001-point sweep against the vnasim
// program paced at 115200 baud, as a multiple of the time the reply bytes need on the wire
// (10 bits per byte), and the tool's processor time as a share of one core. Both figures
// cover the whole run of the tool: start, identification, sweep, file.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

pid_t Spawn(std::vector<std::string> args, bool quiet, int stdinFd = -1) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  if (stdinFd >= 0)
    posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + args[0]);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits for the process; returns its processor time (user + system) in seconds.
double Reap(pid_t pid, int& exitCode) {
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

bool HasLine(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  return static_cast<bool>(std::getline(f, line));
}

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/clibench.XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

void BM_StartToFirstCommand(benchmark::State& state) {
  TempDir dir;
  const std::string log = (dir.path / "wire.log").string();
  for (auto _ : state) {
    fs::remove(log);
    const auto t0 = Clock::now();
    const pid_t pid = Spawn({OHMFINCH_CLI_PATH, "identify", "--port", "sim:vna", "--sim-baud",
                             "0", "--sim-log", log},
                            true);
    while (!HasLine(log))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    int rc = 0;
    Reap(pid, rc);
    if (rc != 0)
      state.SkipWithError("identify failed");
  }
}

void BM_PacedSweep2001(benchmark::State& state) {
  TempDir dir;
  const std::string cal = (dir.path / "cal.cvna").string();
  const std::string raw = (dir.path / "rec.raw").string();
  const std::string link = (dir.path / "vna").string();
  int rc = 0;
  Reap(Spawn({OHMFINCH_CLI_PATH, "calibrate", "--port", "sim:vna", "--sim-baud", "0", "--yes",
              "--start", "1M", "--stop", "30M", "--step", "100k", "--out", cal},
             true),
       rc);
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) // the simulator must not hold the write end itself
    throw std::runtime_error("pipe");
  const pid_t sim = Spawn({VNASIM_PATH, "--baud", "115200", "--dut", "r:200", "--link", link},
                          true, in[0]);
  close(in[0]);
  while (!fs::exists(link))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  double cpu = 0, elapsed = 0, wire = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const pid_t pid = Spawn({OHMFINCH_CLI_PATH, "sweep", "--port", link, "--cal", cal, "--start",
                             "1M", "--stop", "30M", "--points", "2001", "--raw", raw, "--out",
                             (dir.path / "out.csv").string()},
                            true);
    cpu += Reap(pid, rc);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(s);
    elapsed += s;
    if (rc != 0) {
      state.SkipWithError("sweep failed");
      break;
    }
    // The reply bytes: each recorded reply as sent, with its CR LF.
    std::ifstream f(raw);
    double bytes = 0;
    for (std::string line; std::getline(f, line);)
      if (!line.empty() && line[0] != '#')
        bytes += double(line.size() - line.find(' ') - 1 + 2);
    wire += bytes * 10 / 115200;
  }
  close(in[1]); // the simulator ends with its input
  Reap(sim, rc);
  state.counters["x_wire_time"] = elapsed / wire;
  // The same without the 200 ms a tool waits after opening a real port (a device may reset
  // when DTR rises): the sweep's own pace.
  state.counters["x_wire_time_after_settle"] = (elapsed - 0.2 * double(state.iterations())) / wire;
  state.counters["cpu_share"] = cpu / elapsed;
}

} // namespace

BENCHMARK(BM_StartToFirstCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PacedSweep2001)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
