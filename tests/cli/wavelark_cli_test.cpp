// wavelark-cli as a process against the sweeper simulator: the detector calibration, levels
// and filter edges against the simulated parts, the commands on the wire, exit codes, refused
// input and Ctrl-C.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>

#include "analysis/crystal.h"
#include "graph/curves.h"
#include "graph/tracktext.h"
#include "sim/dut.h"
#include "text/numtext.h"
#include "toolrun.h"

namespace rf::clitest {
namespace {

// Each test runs this program as its own process.
const std::string kTool = WAVELARK_CLI_PATH;

// Trim first so a final newline adds no empty row, then the header row is dropped, leaving one row
// per point.
std::vector<std::string> CsvRows(const std::string& text) {
  auto rows = text::Split(text::Trim(text), '\n');
  rows.erase(rows.begin()); // header
  return rows;
}

class WavelarkCli : public ::testing::Test {
protected:
  // The fixture's calibration logs its wire to calLog_, so the first test can check the commands
  // calibrate sent.
  void SetUp() override {
    const auto r = RunTool(kTool, {"calibrate", "--port", "sim:kiv/xalt", "--sim-baud", "0",
                                   "--sim-log", calLog_, "--yes", "--out", cal_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  TTempDir dir_;
  const std::string cal_ = dir_ / "xalt.cfg";
  const std::string calLog_ = dir_ / "cal.log";
  const std::string log_ = dir_ / "wire.log";
};

TEST_F(WavelarkCli, CalibrateRunsEachDetectorStepAndTheSlopeSteps) {
  // The same four-command table runs once per detector m0, m1 and m2, each after "n 0". Two slope
  // steps follow, then "o": 2 + 3 × 6 + 2 × 4 + 1 = 29 lines in all.
  const std::vector<std::string> table{"f 1000000", "r 1000000 480", "f 100000", "r 100000 9"};
  std::vector<std::string> want{"w", "t"};
  for (const char* det : {"m0", "m1", "m2"}) {
    want.insert(want.end(), {det, "n 0"});
    want.insert(want.end(), table.begin(), table.end());
  }
  for (int step = 0; step < 2; ++step)
    want.insert(want.end(), {"m0", "n 0", "f 1000000", "r 0 1"});
  want.push_back("o");
  EXPECT_EQ(LogLines(calLog_), want);
  const std::string file = ReadFile(cal_);
  EXPECT_NE(file.find("MagNarrow="), std::string::npos);
}

// From 1 MHz to 100 MHz with 100 points is a 1 MHz step, seen on the wire as "r 1000000 100". Each
// CSV row is a frequency and a level within 0.5 dB of −20.
TEST_F(WavelarkCli, Swept20dBPadReadsWithinHalfADecibel) {
  const auto r = RunTool(kTool, {"sweep", "--port", "sim:kiv/xalt", "--sim-baud", "0",
                                 "--sim-dut", "atten:20", "--sim-log", log_, "--cal", cal_,
                                 "--start", "1M", "--stop", "100M", "--points", "100"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto rows = CsvRows(r.out);
  ASSERT_EQ(rows.size(), 100u);
  for (const auto& row : rows) {
    const auto f = text::Split(row, ',');
    ASSERT_EQ(f.size(), 2u);
    EXPECT_NEAR(text::StrToFloat(f[1]), -20, 0.5) << row;
  }
  // On this device the sweep ends with "f 0", not the "o" of the impedance analyser.
  EXPECT_EQ(LogLines(log_), (std::vector<std::string>{"w", "t", "v 0", "m0", "n 0", "a0", "z0",
                                                       "f 1000000", "r 1000000 100", "f 0"}));
}

TEST_F(WavelarkCli, SweepToTrackFileKeepsRangeAndPoints) {
  const std::string out = dir_ / "pad.trk";
  const auto r = RunTool(kTool, {"sweep", "--port", "sim:kiv/xalt", "--sim-baud", "0",
                                 "--sim-dut", "atten:20", "--cal", cal_, "--start", "2M",
                                 "--stop", "12M", "--points", "11", "--title", "pad 20",
                                 "--out", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  const auto lines = text::ReadTextLines(out);
  EXPECT_EQ(text::ValueOf(lines, "Start"), "2000000");
  EXPECT_EQ(text::ValueOf(lines, "Stop"), "12000000");
  // Eleven points are written, but the file's Points value is 10, one less than the point count.
  EXPECT_EQ(text::ValueOf(lines, "Points"), "10");
  std::vector<TGraphPoint> markers;
  TCurves curves;
  LoadTracksFromStrings(lines, markers, curves);
  ASSERT_EQ(curves.Count(), 1);
  EXPECT_EQ(curves[0]->Caption(), "pad 20");
  ASSERT_EQ(curves[0]->Count(), 11);
  // Point 10 is at 2 MHz + 10 × 1 MHz = 12 MHz, the requested stop.
  EXPECT_EQ(curves[0]->GetPoint(10).X, 12e6);
  EXPECT_NEAR(curves[0]->GetPoint(5).Y, -20, 0.5);
}

// The 3 dB edges of the simulated band-pass, from its transfer function.
std::pair<double, double> TrueEdges(const std::string& dut, double from, double to) {
  // Finds the peak on a 1 kHz grid, then returns the first and last frequency within 3 dB of it.
  // left == 0 means "not yet found", which works because the scan starts above zero.
  const auto d = sim::ParseDut(dut, 1);
  auto db = [&](double f) { return 20 * std::log10(std::abs(d->Transmission(f))); };
  double peak = -1e9;
  for (double f = from; f <= to; f += 1000)
    peak = std::max(peak, db(f));
  double left = 0, right = 0;
  for (double f = from; f <= to; f += 1000)
    if (db(f) >= peak - 3) {
      if (left == 0)
        left = f;
      right = f;
    }
  return {left, right};
}

// The number begins key.size() + 4 characters after the match: two quotes, the colon and the
// space. A missing key fails the test and returns 0; stod reads the leading number of the next 24
// characters.
double JsonField(const std::string& json, const std::string& key, size_t from = 0) {
  const auto at = json.find("\"" + key + "\": ", from);
  EXPECT_NE(at, std::string::npos) << key;
  return at == std::string::npos ? 0 : std::stod(json.substr(at + key.size() + 4, 24));
}

TEST_F(WavelarkCli, FilterReportOfLiveSweepAndOfItsTrackFileMatchTheBandPass) {
  const std::string dut = "bandpass:10M,1M";
  const std::string trk = dir_ / "bp.trk";
  // From 5 MHz to 15 MHz with 1001 points is a 10 kHz step, the step the tolerance below refers
  // to.
  const auto live = RunTool(kTool, {"filter", "--port", "sim:kiv/xalt", "--sim-baud", "0",
                                    "--sim-dut", dut, "--cal", cal_, "--start", "5M", "--stop",
                                    "15M", "--points", "1001", "--out", trk, "--json"});
  ASSERT_EQ(live.exitCode, 0) << live.err;
  const auto [left, right] = TrueEdges(dut, 5e6, 15e6);
  // The search starts at the 3 dB entry so the edge fields that follow it belong to that band, not
  // another.
  const size_t band3 = live.out.find("\"db\": 3,");
  ASSERT_NE(band3, std::string::npos) << live.out;
  // Within one sweep step (10 kHz) plus the level's reading noise.
  EXPECT_NEAR(JsonField(live.out, "left_hz", band3), left, 20000);
  EXPECT_NEAR(JsonField(live.out, "right_hz", band3), right, 20000);

  // The track file holds the same points (to 15 digits): the same edges.
  const auto file = RunTool(kTool, {"filter", trk, "--json"});
  ASSERT_EQ(file.exitCode, 0) << file.err;
  const size_t fileBand3 = file.out.find("\"db\": 3,");
  EXPECT_NEAR(JsonField(file.out, "left_hz", fileBand3), JsonField(live.out, "left_hz", band3),
              1e-3);
  EXPECT_NEAR(JsonField(file.out, "right_hz", fileBand3), JsonField(live.out, "right_hz", band3),
              1e-3);
  const auto text = RunTool(kTool, {"filter", trk});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("3dB BW start: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("20dB shape factor: 1:"), std::string::npos) << text.out;
}

TEST_F(WavelarkCli, VoltmeterReadsTheOscillatorLevel) {
  const std::string v3 = dir_ / "v3.cfg";
  const auto cal = RunTool(kTool, {"calibrate", "--port", "sim:kiv/v3", "--sim-baud", "0",
                                   "--yes", "--vmeter-ref", "-10", "--out", v3});
  ASSERT_EQ(cal.exitCode, 0) << cal.err;
  const auto r = RunTool(kTool, {"vmeter", "--port", "sim:kiv/v3", "--sim-baud", "0",
                                 "--sim-dut", "signal:-25,10M", "--sim-log", log_, "--cal", v3,
                                 "--count", "3", "--interval", "0", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto rows = text::Split(text::Trim(r.out), '\n');
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    EXPECT_NEAR(JsonField(row, "dbm"), -25, 0.5) << row;
    // −25 dBm is expected as −38.01 dBV, an offset of 13.01 dB between the two columns.
    EXPECT_NEAR(JsonField(row, "dbv"), -25 - 13.01, 0.5) << row;
  }
  // One "l 0 1" per reading, three for --count 3, with --interval 0 so the readings follow each
  // other at once.
  EXPECT_EQ(LogLines(log_), (std::vector<std::string>{"w", "a", "m2", "l 0 1", "l 0 1",
                                                       "l 0 1"}));
}

struct TGeneratorCase {
  const char* name;
  const char* port;
  std::vector<std::string> args;
  std::vector<std::string> wire; // after identification
};

class WavelarkGenerator : public ::testing::TestWithParam<TGeneratorCase> {};

// Each case runs in its own temporary folder, since this suite has no fixture.
TEST_P(WavelarkGenerator, SendsTheOutputCommands) {
  TTempDir dir;
  std::vector<std::string> args{"generator", "--port", GetParam().port, "--sim-log",
                                dir / "g.log"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const auto r = RunTool(kTool, args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto wire = LogLines(dir / "g.log");
  ASSERT_GE(wire.size(), 2u);
  // ASSERT_GE above makes sure two lines exist before they are erased.
  wire.erase(wire.begin(), wire.begin() + 2); // "w" and the limit query
  EXPECT_EQ(wire, GetParam().wire);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WavelarkGenerator,
    ::testing::Values(
        TGeneratorCase{"AllOutputs", "sim:kiv/v3",
                       {"--vfo", "5M", "--rf", "10M", "--af", "1k", "--waveform", "square"},
                       {"v 1 5000000", "f 10000000", "t 2", "s 1000"}},
        TGeneratorCase{"RfOff", "sim:kiv/v3", {"--rf", "off"}, {"f 0"}},
        TGeneratorCase{"AllOffWithAF", "sim:kiv/v3", {"--off"}, {"v 0", "f 0", "s 0"}},
        TGeneratorCase{"AllOffWithoutAF", "sim:kiv/xalt", {"--off"}, {"v 0", "f 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WavelarkCli, InterruptEndsTheSweepWithOutputsOffAndNoHalfFile) {
  const std::string out = dir_ / "none.trk";
  // 4800 baud paces the 400-point sweep so it is still running when the signal arrives. The run
  // waits up to 30 s for "r " on the wire first.
  TToolProcess p(kTool, {"sweep", "--port", "sim:kiv/xalt", "--sim-baud", "4800",
                         "--sim-dut", "atten:20", "--sim-log", log_, "--cal", cal_,
                         "--points", "400", "--out", out});
  ASSERT_TRUE(WaitForLine(log_, "r ", 30000));
  p.Signal(SIGINT);
  const auto r = p.Finish();
  EXPECT_EQ(r.exitCode, 130) << r.err;
  const auto wire = LogLines(log_);
  ASSERT_FALSE(wire.empty());
  // Even interrupted, the last command on the wire is "f 0", and no track file is left behind.
  EXPECT_EQ(wire.back(), "f 0");
  EXPECT_FALSE(FileExists(out));
}

struct TBadCase {
  const char* name;
  std::vector<std::string> args; // "{cal}", "{dir}", "{out}" are replaced
  int exitCode;
  const char* message;
};

class WavelarkCliBadInput : public WavelarkCli, public ::testing::WithParamInterface<TBadCase> {};

TEST_P(WavelarkCliBadInput, RefusedWithOneLineAndExitCodeAndNoFile) {
  const std::string out = dir_ / "out.trk";
  // The track data holds an "x" where a number belongs, which makes this file malformed for the
  // filter cases.
  std::ofstream(dir_ / "bad.trk") << "TrackCount=1\r\nTrack_0=1/2;x/3\r\nTrackColor_0=255\r\n";
  std::vector<std::string> args;
  for (std::string a : GetParam().args) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{cal}", cal_},
                                     {"{dir}", dir_.Path()},
                                     {"{out}", out}}) {
      const auto at = a.find(key);
      if (at != std::string::npos)
        a.replace(at, key.size(), value);
    }
    args.push_back(a);
  }
  const auto r = RunTool(kTool, args);
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_FALSE(FileExists(out));
}

// A sweep on the simulator with the fixture's calibration and output unless `extra` names
// its own.
std::vector<std::string> Sweep(std::vector<std::string> extra) {
  // "--cal {cal}" and "--out {out}" are added only when extra lacks them. For example,
  // Sweep({"--cal", "{dir}/none.cfg"}) gives "--out {out}" followed by the missing calibration.
  std::vector<std::string> a{"sweep", "--port", "sim:kiv/xalt", "--sim-baud", "0"};
  for (const char* o : {"--cal", "--out"})
    if (std::find(extra.begin(), extra.end(), o) == extra.end())
      a.insert(a.end(), {o, std::string(o) == "--cal" ? "{cal}" : "{out}"});
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WavelarkCliBadInput,
    ::testing::Values(
        TBadCase{"UnknownCommand", {"crystal"}, 1, "unknown command \"crystal\""},
        TBadCase{"IncompleteCommand", {"crystals", "--size", "3"}, 1,
                 "\"crystals\" needs one of: measure, group"},
        TBadCase{"UnknownMode", Sweep({"--mode", "broad"}), 1, "--mode: \"broad\""},
        TBadCase{"ReversedRange", Sweep({"--start", "30M", "--stop", "1M"}), 1,
                 "--start must be below --stop"},
        TBadCase{"AboveDeviceLimit", Sweep({"--stop", "500M"}), 1, "--stop: above the device"},
        TBadCase{"PointCount", Sweep({"--points", "0"}), 1, "--points: 0 is out of range"},
        TBadCase{"MissingCalibration", Sweep({"--cal", "{dir}/none.cfg"}), 3, "none.cfg"},
        TBadCase{"NoSuchDetector",
                 {"sweep", "--port", "sim:kiv/quen", "--cal", "{cal}", "--mode", "wide", "--out",
                  "{out}"},
                 2, "no such detector"},
        TBadCase{"NoAFGenerator", {"generator", "--port", "sim:kiv/xalt", "--af", "1k"}, 2,
                 "no AF generator"},
        TBadCase{"NothingToSet", {"generator", "--port", "sim:kiv/v3"}, 1, "give --vfo"},
        TBadCase{"BadWaveform", {"generator", "--port", "sim:kiv/v3", "--af", "1k", "--waveform", "saw"}, 1,
                 "--waveform: \"saw\""},
        TBadCase{"FilterFileMissing", {"filter", "{dir}/none.trk"}, 3, "none.trk"},
        TBadCase{"FilterFileMalformed", {"filter", "{dir}/bad.trk"}, 3, "bad.trk"},
        TBadCase{"FilterTrackNumber", {"filter", "{dir}/bad.trk", "--track", "x"}, 1,
                 "--track"},
        TBadCase{"FilterNeedsInput", {"filter"}, 1, "give a track file"},
        TBadCase{"VMeterWithoutReference",
                 {"vmeter", "--port", "sim:kiv/xalt", "--cal", "{cal}", "--count", "1"}, 3,
                 "no voltmeter reference"},
        TBadCase{"VMeterReferenceOutOfRange",
                 {"calibrate", "--port", "sim:kiv/v3", "--yes", "--vmeter-ref", "20", "--out",
                  "{out}"},
                 1, "--vmeter-ref"},
        TBadCase{"CrystalGroupFileMissing",
                 {"crystals", "group", "{dir}/none.cdat", "--size", "3", "--metric", "fsfp"}, 3,
                 "none.cdat"},
        TBadCase{"CrystalGroupMetric",
                 {"crystals", "group", "{dir}/none.cdat", "--size", "3", "--metric", "fs"}, 1,
                 "--metric: \"fs\""},
        TBadCase{"CrystalGroupSize",
                 {"crystals", "group", "{dir}/none.cdat", "--size", "1", "--metric", "fsfp"}, 1,
                 "--size: 1 is out of range"},
        TBadCase{"CrystalMeasureYesNeedsCount",
                 {"crystals", "measure", "--port", "sim:kiv/xalt", "--cal", "{cal}", "--file",
                  "{out}", "--yes"},
                 1, "--yes needs --count"},
        TBadCase{"UnwritableOutput", Sweep({"--out", "/proc/version"}), 3, "/proc/version"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace rf::clitest

namespace rf::clitest {
namespace {

// The simulated batch's true resonances, read from the simulator's own description of each
// part ("... Fs=10000123 Hz, ... Fp=10023456 Hz").
std::vector<std::pair<double, double>> BatchTruth(const std::string& dut, int n) {
  // The same text is parsed afresh, and Next is called once per part. The i-th entry is the truth
  // for the i-th measured row.
  const auto d = sim::ParseDut(dut, 1);
  std::vector<std::pair<double, double>> truth;
  for (int i = 0; i < n; ++i) {
    const std::string t = d->Description();
    auto field = [&](const std::string& key) {
      // stod reads the number that follows the key and stops at the first character that is not
      // part of it.
      return std::stod(t.substr(t.find(key) + key.size()));
    };
    truth.emplace_back(field("Fs="), field("Fp="));
    d->Next();
  }
  return truth;
}

TEST_F(WavelarkCli, CrystalsMeasuredWithinOneStepThenGrouped) {
  const std::string dut = "crystal-batch:5,10M", cdat = dir_ / "lot.cdat";
  // From 9.99 MHz to 10.03 MHz with 201 points is a 40 kHz / 200 = 200 Hz step. That is the "r 200
  // 201" counted on the wire and the tolerance below.
  const auto r = RunTool(kTool, {"crystals", "measure", "--port", "sim:kiv/xalt", "--sim-baud",
                                 "0", "--sim-dut", dut, "--sim-log", log_, "--cal", cal_,
                                 "--file", cdat, "--start", "9.99M", "--stop", "10.03M",
                                 "--points", "201", "--count", "5", "--yes", "--next-sim"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto rows = CsvRows(r.out);
  const auto truth = BatchTruth(dut, 5);
  ASSERT_EQ(rows.size(), 5u) << r.out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto f = text::Split(rows[i], ',');
    ASSERT_GE(f.size(), 3u);
    // Within one 200 Hz step (the series resonance is a broad peak under the reading noise).
    EXPECT_NEAR(text::StrToFloat(f[1]), truth[i].first, 200) << rows[i];
    EXPECT_NEAR(text::StrToFloat(f[2]), truth[i].second, 200) << rows[i];
  }
  int sweeps = 0;
  for (const auto& l : LogLines(log_))
    sweeps += l == "r 200 201";
  // One sweep per part: five parts, five sweeps.
  EXPECT_EQ(sweeps, 5);

  // Appending keeps the list's range; then a group of three is written back into the file.
  const auto more = RunTool(kTool, {"crystals", "measure", "--port", "sim:kiv/xalt",
                                    "--sim-baud", "0", "--sim-dut", dut, "--cal", cal_, "--file",
                                    cdat, "--count", "1", "--yes"});
  ASSERT_EQ(more.exitCode, 0) << more.err;
  const auto g = RunTool(kTool, {"crystals", "group", cdat, "--size", "3", "--metric", "fsfp",
                                 "--title", "A"});
  ASSERT_EQ(g.exitCode, 0) << g.err;
  const auto members = CsvRows(g.out);
  ASSERT_EQ(members.size(), 3u) << g.out;
  TCrystalSet set;
  std::string cp;
  ASSERT_TRUE(set.LoadFromFile(cdat, cp));
  EXPECT_EQ(set.Size(), 6u);
  EXPECT_EQ(set.Count, 200);
  EXPECT_EQ(set.GroupMembers("A").size(), 3u);
  for (const auto& m : members)
    EXPECT_EQ(text::Split(m, ',').back(), "A");
}

TEST(WavelarkCliFrame, HelpOfEveryCommandHasAnExample) {
  for (const std::string command : {"ports", "identify", "calibrate", "sweep", "filter",
                                    "vmeter", "generator", "crystals measure", "crystals group"}) {
    // Two-word commands such as "crystals group" are split into separate arguments before --help
    // is added.
    std::vector<std::string> args = text::Split(command, ' ');
    args.push_back("--help");
    const auto r = RunTool(kTool, args);
    EXPECT_EQ(r.exitCode, 0) << command;
    EXPECT_NE(r.out.find("Example:\n  wavelark-cli " + command), std::string::npos) << r.out;
  }
}

} // namespace
} // namespace rf::clitest
