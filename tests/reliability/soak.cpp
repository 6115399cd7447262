// Long run: sweeps the simulators over and over with random link faults, each sweep on a newly
// started simulator and link, and checks that memory and open file handles stay flat.
//   soak [minutes]      (default 10; fractions allowed)
// Prints a line per minute and the totals; exits 1 when handles or memory grew.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "base/errors.h"
#include "kiv/kivproto.h"
#include "serial/cancel.h"
#include "simsession.h"
#include "vna/vnacal.h"
#include "vna/vnasweep.h"

using namespace rf;
using namespace std::chrono;

namespace {

long RssKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0)
      return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

int OpenHandles() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d))
      ++n;
    closedir(d);
  }
  return n - 3; // ".", ".." and the directory's own handle
}

struct Totals {
  long sweeps = 0, points = 0, faults = 0, portErrors = 0, otherErrors = 0;
};

// One sweep with one random fault (or none), on a fresh simulator.
void OneSweep(std::mt19937& rng, Totals& t) {
  sim::SimOptions o;
  o.seed = rng();
  const int at = 1 + int(rng() % 100);
  switch (rng() % 8) {
  case 0:
    o.dropEvery = at;
    break;
  case 1:
    o.corruptEvery = at;
    break;
  case 2:
    o.silentAfter = at;
    break;
  case 3:
    o.unplugAfter = at;
    break;
  case 4:
    o.strayEvery = 1 + at % 5;
    break;
  case 5:
    o.floodAfter = at;
    break;
  default:
    break; // two in eight without a fault
  }
  const bool faulted = o.dropEvery || o.corruptEvery || o.silentAfter >= 0 || o.unplugAfter >= 0 ||
                       o.strayEvery || o.floodAfter >= 0;
  t.faults += faulted;
  const bool vna = rng() % 2;
  // Short line time-outs: a silent device costs one per remaining point.
  simtest::SimSession s(vna ? "sim:vna/ohmfs" : "sim:kiv/v3", o, 25);
  try {
    if (vna) {
      static const TVNACalibrationData cal = [] {
        TVNACalibrationData c;
        c.SetGrid(1000, 30000, 1000);
        c.CalibB.assign(c.MaxFreqIndex + 1, {0, 0});
        c.CalibC.assign(c.MaxFreqIndex + 1, {0, 0});
        c.CalibD.assign(c.MaxFreqIndex + 1, {1, 0});
        return c;
      }();
      TCancel cancel;
      (void)VNAGetVersion(*s.link);
      VNAImpedanceSweep(*s.link, cancel, TVNAState{}, cal, {1000000, 200000, 100},
                        [&](int, int32_t, const TRectComplex&) { ++t.points; });
    } else {
      TKivDevice dev;
      IdentifyKiv(*s.link, dev, KivGetVersion(*s.link));
      KivSetFreq(*s.link, 1000000);
      KivSweepRF(*s.link, 200000, 100, [&](int, const std::string& line) {
        t.points += KivParseReading(dev, line) != 0;
      });
    }
  } catch (const PortError&) {
    ++t.portErrors;
  } catch (const Error&) {
    ++t.otherErrors; // a time-out of the identification, say: the sweep is not started
  }
  ++t.sweeps;
}

} // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
  std::mt19937 rng(12345);
  Totals t;
  // Warm up first: the first simulators allocate the caches and thread pools that stay.
  for (int i = 0; i < 20; ++i)
    OneSweep(rng, t);
  const long rss0 = RssKb();
  const int fds0 = OpenHandles();
  std::printf("soak: %.1f min; after warm-up RSS %ld kB, %d open handles\n", minutes, rss0, fds0);
  std::fflush(stdout);
  const auto t0 = steady_clock::now();
  const auto end = t0 + duration_cast<steady_clock::duration>(duration<double>(minutes * 60));
  auto nextReport = t0 + seconds(60);
  long rssMax = rss0;
  while (steady_clock::now() < end) {
    OneSweep(rng, t);
    rssMax = std::max(rssMax, RssKb());
    if (steady_clock::now() >= nextReport) {
      nextReport += seconds(60);
      std::printf("  %5.1f min: %ld sweeps, %ld faults, RSS %ld kB, %d handles\n",
                  duration<double>(steady_clock::now() - t0).count() / 60, t.sweeps, t.faults,
                  RssKb(), OpenHandles());
      std::fflush(stdout);
    }
  }
  const long rss1 = RssKb();
  const int fds1 = OpenHandles();
  std::printf("soak: %.1f min, %ld sweeps (%ld points), %ld with a fault, %ld port errors, "
              "%ld other errors\n",
              duration<double>(steady_clock::now() - t0).count() / 60, t.sweeps, t.points, t.faults,
              t.portErrors, t.otherErrors);
  std::printf("soak: RSS %ld kB at start, %ld kB at end, %ld kB at most; handles %d -> %d\n", rss0,
              rss1, rssMax, fds0, fds1);
  // Handles must come back exactly; memory may wander by allocator slack only.
  const bool ok = fds1 == fds0 && rss1 <= rss0 + rss0 / 10 + 8192;
  std::printf("soak: %s\n", ok ? "flat" : "GREW");
  return ok ? 0 : 1;
}
