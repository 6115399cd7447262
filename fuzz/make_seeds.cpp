// Writes the seed corpora of the file readers with the project's own savers, so that the
// seeds are the files the programs really write. Run once by hand when a format changes:
//   build-fuzz/fuzz/make_seeds fuzz/corpus
// The text-only corpora (reply lines, identification, control lines, ...) are kept by hand.

#include <filesystem>
#include <iostream>

#include "analysis/crystal.h"
#include "analysis/matching.h"
#include "graph/tracktext.h"
#include "kiv/kivcal.h"
#include "text/numtext.h"
#include "vna/vnacal.h"
#include "vna/vnadata.h"

using namespace rf;
namespace fs = std::filesystem;

namespace {

// Creates root/target with any missing parents and returns it with a trailing slash, so callers
// append a bare file name; root "fuzz/corpus" and target "kivcal" give "fuzz/corpus/kivcal/".
std::string Dir(const fs::path& root, const char* target) {
  fs::create_directories(root / target);
  return (root / target).string() + "/";
}

// Writes the seeds of two readers: two Kiv calibration files into "kivcal" and two VNA calibration
// files into "vnacal".
void Calibrations(const fs::path& root) {
  const std::string d = Dir(root, "kivcal");
  TKivDevice dev;
  dev.CalPoints = 12; // short tables keep the seed small; the reader is the same
  TCalibrationData c;
  c.XTalFreq = 25003600;
  c.Slope = 0.1953;
  c.VMeter = 1520;
  c.VMeterRefdbm = -20;
  c.RZ = 49.9;
  // The main tables are filled at indexes 1 through 12, the same count as dev.CalPoints, so the
  // saved tables match the device they are saved with.
  for (int i = 1; i <= 12; ++i) {
    c.ZCorr[i] = 0.05 * i;
    c.MagNarrow[i] = 2900 - i;
    c.MagNarrowHiZ[i] = 2700 - i;
    c.MagWide[i] = 3100 - 2 * i;
  }
  // The low tables run to kCalLowEntries whatever CalPoints is.
  for (int i = 1; i <= kCalLowEntries; ++i) {
    c.MagNarrowLow[i] = 2950 - i;
    c.MagNarrowLowHiZ[i] = 2750 - i;
    c.MagWideLow[i] = 3150 - i;
  }
  c.SaveToFile(d + "twelve.cfg", dev);
  // A default record saved for a device with zero calibration points gives the seed for the
  // empty-table case.
  TCalibrationData{}.SaveToFile(d + "empty.cfg", TKivDevice{.CalPoints = 0});

  const std::string v = Dir(root, "vnacal");
  TVNACalibrationData cal;
  cal.SetGrid(1000, 5000, 1000);
  // One entry per grid index from 0 to MaxFreqIndex, so each table holds MaxFreqIndex + 1 entries,
  // the length the vnacal target checks after a load.
  for (int i = 0; i <= cal.MaxFreqIndex; ++i) {
    cal.CalibB.push_back({-0.5 + 0.01 * i, 0.25});
    cal.CalibC.push_back({0.02, -0.001 * i});
    cal.CalibD.push_back({1.0, 0.003});
  }
  cal.SaveToFile(v + "five.cvna");
  TVNACalibrationData one;
  // A grid whose minimum equals its maximum, with each table holding a single entry.
  one.SetGrid(100, 100, 10);
  one.CalibB = one.CalibC = one.CalibD = {{1, 0}};
  one.SaveToFile(v + "single.cvna");
}

// Track seeds: one file with two curves on different axes, and one file with no curves and no
// points.
void Tracks(const fs::path& root) {
  const std::string d = Dir(root, "tracks");
  TCurves curves;
  TCurve* a = curves.Add();
  a->AddPoints({{1e6, -3.5}, {2e6, -1.25}, {3e6, -40}});
  a->SetCaption("Filter 10.7 MHz");
  a->SetColor(16711680);
  TCurve* b = curves.Add();
  b->SetAxis(axRight);
  b->SetColor(-16777201);
  b->SetCaption("SWR");
  b->AddPoint(1.5e-6, 1.5e20);
  // The header entries come first; SaveTracksToStrings is handed this vector, and its contents are
  // then written as the file.
  std::vector<std::string> lines{"Start=1000000", "Stop=3000000", "Points=3"};
  SaveTracksToStrings({{2e6, -1.25}}, curves, lines);
  text::WriteTextLines(d + "two.trk", lines);
  std::vector<std::string> none{"Start=0", "Stop=0", "Points=0"};
  SaveTracksToStrings({}, TCurves{}, none);
  // This file gets an explicit "\n" line ending, while two.trk uses WriteTextLines' default.
  text::WriteTextLines(d + "none.trk", none, "\n");
}

// The same four-point sweep is saved as .vna.csv and as Touchstone at two reference impedances;
// two hand-written Touchstone files follow.
void Impedance(const fs::path& root) {
  TMeasuredData m;
  m.range_start = 1000000;
  m.range_stop = 30000000;
  m.range_points = 4;
  m.step = 9666666;
  m.data = {{50, 0}, {12.5, -33.25}, {250, 75}, {0, 0.001}};
  m.SaveToFile(Dir(root, "vnacsv") + "four.vna.csv");
  m.SaveTouchstone(Dir(root, "touchstone") + "four.s1p", 50);
  m.SaveTouchstone(Dir(root, "touchstone") + "four_75.s1p", 75);
  const std::string t = Dir(root, "touchstone");
  // The hand-written files pair MHz with MA and kHz with DB, and the second has no space after
  // '#'.
  text::WriteTextLines(t + "ma_mhz.s1p",
                       {"! by hand", "# MHz S MA R 50", "1 0.5 -45", "2 0.25 90", "3 1e-3 0"});
  text::WriteTextLines(t + "db_khz.s1p", {"#kHz S DB R 75", "100 -3 10", "200 -20 -170"});
}

// Four crystal items, with "4.5" passed as SaveToFile's second argument, plus a short hand-written
// file.
void Crystals(const fs::path& root) {
  TCrystalSet set;
  set.FMin = 9995000;
  set.FMax = 10005000;
  set.Count = 6;
  for (int k = 0; k < 4; ++k) {
    TQParam q;
    q.Resp = {-45, -30.0 + k, -6 - k * 0.25, -2.5, -20, -52.75 + k, -41};
    // Items 0 and 1 go into group "A"; items 2 and 3 have an empty group.
    q.Group = k < 2 ? "A" : "";
    set.AddItem(q);
  }
  set.SaveToFile(Dir(root, "crystals") + "four.cdat", "4.5");
  text::WriteTextLines(Dir(root, "crystals") + "old_no_cp.cdat",
                       {"1000000", "1001000", "2", ";-10;-3;-20", "B;-11;-4;-19"});
}

// One file with a two-element network and two points, and one with neither.
void Match(const fs::path& root) {
  const TMatchNetwork net{{ctSeries, xtInductor, 1.2e-6}, {ctParallel, xtCapacitor, 1e-10}};
  const std::vector<TMatchPoint> points{{7100000, {12.5, -20}}, {14200000, {75, 33.3}}};
  SaveMatchFile(Dir(root, "matchfile") + "lpf.mvna", net, points);
  SaveMatchFile(Dir(root, "matchfile") + "empty.mvna", {}, {});
}

} // namespace

// Exactly one argument, the corpus folder, is required. Returns 2 on wrong usage and 1 when any
// writer throws, printing its message; the steps after the failing one do not run.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds <corpus folder>\n";
    return 2;
  }
  try {
    const fs::path root = argv[1];
    Calibrations(root);
    Tracks(root);
    Impedance(root);
    Crystals(root);
    Match(root);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
