// ohmfinch-cli as a process against the analyser simulator: results against the simulated
// part, the commands on the wire, exit codes, refused input and Ctrl-C.

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <fstream>

#include "analysis/matching.h"
#include "text/numtext.h"
#include "vna/vnautils.h"
#include "toolrun.h"
#include "vna/vnacal.h"
#include "vna/vnadata.h"

namespace rf::clitest {
namespace {

// Each test starts this program as its own process, through RunTool or TToolProcess.
const std::string kTool = OHMFINCH_CLI_PATH;

// Counts only whole lines equal to `line`, so a longer line with the same start does not count.
int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Every test gets its own temporary folder and a fresh calibration file cal_ made by a real
// calibrate run. If SetUp's assertion fails, gtest skips the test body.
class OhmfinchCli : public ::testing::Test {
protected:
  // An open/short/load calibration 1 to 30 MHz from the simulator, as a user would make it.
  void SetUp() override {
    // The grid runs from 1 MHz to 30 MHz in 100 kHz steps, (30 − 1) / 0.1 + 1 = 291 points. Sweeps
    // and spot readings must stay inside 1 to 30 MHz, as the RangeBeyondCalibration and
    // SpotOutsideCalibration cases show.
    const auto r = RunTool(kTool, {"calibrate", "--port", "sim:vna/ohmfs", "--sim-baud", "0",
                                   "--yes", "--start", "1M", "--stop", "30M", "--step", "100k",
                                   "--out", cal_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // dir_ must stay declared before cal_ and log_: members are initialised in declaration order,
  // and those two are built from dir_.
  TTempDir dir_;
  const std::string cal_ = dir_ / "cal.cvna";
  const std::string log_ = dir_ / "wire.log";
};

TEST_F(OhmfinchCli, CalibrateTakesThreeStepSweepsOnTheGridAndSwitchesOff) {
  const auto r = RunTool(kTool, {"calibrate", "--port", "sim:vna/ohmfs", "--sim-baud", "0",
                                 "--sim-log", log_, "--yes", "--start", "2M", "--stop", "12M",
                                 "--step", "500k", "--out", dir_ / "small.cvna"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // From 2 MHz to 12 MHz in 500 kHz steps is (12 − 2) / 0.5 + 1 = 21 points. There are three
  // identical start and sweep pairs, one per standard, between "w" at the start and "o" at the
  // end.
  EXPECT_EQ(LogLines(log_), (std::vector<std::string>{"w", "f 2000000", "r 500000 21",
                                                       "f 2000000", "r 500000 21", "f 2000000",
                                                       "r 500000 21", "o"}));
  TVNACalibrationData cal;
  cal.LoadFromFile(dir_ / "small.cvna");
  // The file stores kHz: 2 MHz reads back as 2000 and 500 kHz as 500. MaxFreqIndex 20 is the last
  // index of the 21 points.
  EXPECT_EQ(cal.FreqMin, 2000);
  EXPECT_EQ(cal.FreqStep, 500);
  EXPECT_EQ(cal.MaxFreqIndex, 20);
}

// There is no --yes here, so each of the three newlines on standard input answers one prompt. The
// prompts go to stderr and name the --loads values. On sim:vna the sweep letter is q, and 1 to 2
// MHz at 100 kHz gives 11 points.
TEST_F(OhmfinchCli, PromptsForEachStandardAndWaitsForEnter) {
  // On a real port the user connects each standard; here the simulator keeps its 200 ohm part,
  // so only the prompts and the sweeps are checked.
  const auto r = RunTool(kTool,
                         {"calibrate", "--port", "sim:vna", "--sim-baud", "0", "--sim-log", log_,
                          "--loads", "500,50,5", "--start", "1M", "--stop", "2M", "--step",
                          "100k", "--out", dir_ / "c.cvna"},
                         "\n\n\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* text : {"500 ohm", "50 ohm", "5 ohm"})
    EXPECT_NE(r.err.find(text), std::string::npos) << text;
  EXPECT_EQ(Count(LogLines(log_), "q 100000 11"), 3);
  EXPECT_TRUE(FileExists(dir_ / "c.cvna"));
}

// Without --yes and with standard input closed at once by RunTool, the prompt cannot be answered.
// The run must end with exit 1, point the user at --yes, and leave no file.
TEST_F(OhmfinchCli, PromptWithoutInputIsRefusedAndWritesNothing) {
  const auto r = RunTool(kTool, {"calibrate", "--port", "sim:vna", "--sim-baud", "0", "--out",
                                 dir_ / "c.cvna"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("--yes"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir_ / "c.cvna"));
}

// From 3 MHz to 30 MHz with 28 points the step is (30 − 3) / 27 = 1 MHz, seen on the wire as "r
// 1000000 28". The 2 ohm tolerance is 1 % of 200.
TEST_F(OhmfinchCli, SweepOf200OhmToTouchstoneReadsWithinOnePercent) {
  const std::string out = dir_ / "r200.s1p";
  const auto r = RunTool(kTool, {"sweep", "--port", "sim:vna/ohmfs", "--sim-baud", "0",
                                 "--sim-dut", "r:200", "--sim-log", log_, "--cal", cal_,
                                 "--start", "3M", "--stop", "30M", "--points", "28", "--out",
                                 out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With --out the results go only to the file, and standard output stays empty.
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(LogLines(log_), (std::vector<std::string>{"w", "f 3000000", "r 1000000 28", "o"}));
  TMeasuredData md;
  md.LoadTouchstone(out);
  ASSERT_EQ(md.data.size(), 28u);
  EXPECT_EQ(md.range_start, 3000000);
  EXPECT_EQ(md.step, 1000000);
  for (const auto& z : md.data) {
    EXPECT_NEAR(z.Re, 200, 2);
    EXPECT_NEAR(z.Im, 0, 2);
  }
}

TEST_F(OhmfinchCli, SweepCsvOnStandardOutputAndVnaCsvFile) {
  // A series RLC below its resonance: capacitive, so the series C column is filled.
  const auto r = RunTool(kTool, {"sweep", "--port", "sim:vna", "--sim-baud", "0", "--sim-dut",
                                 "rlc:20,1u,100p", "--cal", cal_, "--start", "5M", "--stop",
                                 "10M", "--points", "6"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Trim drops the final newline, so a header and 6 points give exactly 7 lines.
  const auto lines = text::Split(text::Trim(r.out), '\n');
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "freq_hz,r_ohm,x_ohm,z_ohm,phase_deg,swr,return_loss_db,series_l_h,"
                      "series_c_f");
  const auto f = text::Split(lines[1], ',');
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[0], "5000000");
  // At 5 MHz, ωL ≈ 31.4 ohm and 1/(ωC) ≈ 318.3 ohm, so x ≈ −286.9 ohm. A negative reactance leaves
  // the series L column empty and fills the series C column.
  const double w = 2 * M_PI * 5e6, x = w * 1e-6 - 1 / (w * 100e-12);
  EXPECT_NEAR(text::StrToFloat(f[1]), 20, 0.5);
  EXPECT_NEAR(text::StrToFloat(f[2]), x, std::fabs(x) * 0.01);
  EXPECT_TRUE(f[7].empty());
  // Converts the reported series capacitance back to reactance with −1/(ωC) and compares it with
  // x, so one check covers both value and sign.
  EXPECT_NEAR(-1 / (w * text::StrToFloat(f[8])), x, std::fabs(x) * 0.01);

  // This run gives no --start or --stop and writes a file named .vna.csv, which is read back with
  // LoadFromFile instead of LoadTouchstone.
  const auto r2 = RunTool(kTool, {"sweep", "--port", "sim:vna", "--sim-baud", "0", "--sim-dut",
                                  "r:200", "--cal", cal_, "--points", "11", "--out",
                                  dir_ / "a.vna.csv"});
  ASSERT_EQ(r2.exitCode, 0) << r2.err;
  TMeasuredData md;
  md.LoadFromFile(dir_ / "a.vna.csv");
  EXPECT_EQ(md.range_points, 11);
  // The sweep starts at 1 MHz, where the fixture's calibration also starts.
  EXPECT_EQ(md.range_start, 1000000);
  EXPECT_NEAR(md.data.back().Re, 200, 2);
}

TEST_F(OhmfinchCli, SpotReadsEachFrequencyWithGetPoint) {
  const auto r = RunTool(kTool, {"spot", "--port", "sim:vna", "--sim-baud", "0", "--sim-dut",
                                 "r:200", "--sim-log", log_, "--cal", cal_, "--freq",
                                 "7.1M,14.2M", "--freq", "21000k", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LogLines(log_), (std::vector<std::string>{"w", "g 7100000", "g 14200000",
                                                       "g 21000000", "o"}));
  EXPECT_NE(r.out.find("\"freq_hz\": 14200000"), std::string::npos) << r.out;
  // Every resistance within 1 % of 200 ohm.
  size_t pos = 0;
  int found = 0;
  while ((pos = r.out.find("\"r_ohm\": ", pos)) != std::string::npos) {
    // Skips `"r_ohm": `, which is 9 characters. stod then reads the leading number of the next 20
    // characters and stops at the comma or brace after it.
    pos += 9;
    EXPECT_NEAR(std::stod(r.out.substr(pos, 20)), 200, 2);
    ++found;
  }
  // One resistance is expected per requested frequency: 2 from the first --freq and 1 from the
  // second.
  EXPECT_EQ(found, 3);
}

TEST_F(OhmfinchCli, IdentifyReportsTheFirmwareAndSweepLetter) {
  // sim:vna sweeps with "q" and sim:vna/ohmfs with "r", matching the wire logs of the other tests.
  for (const auto& [port, letter] : {std::pair{"sim:vna", "q"}, std::pair{"sim:vna/ohmfs", "r"}}) {
    const auto r = RunTool(kTool, {"identify", "--port", port, "--sim-log", log_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("VNA simulator"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("sweep command: ") + letter), std::string::npos) << r.out;
    // Both passes use the same log path. The exact {"w"} holds only if each run starts the log
    // afresh, and it shows that identify sends nothing but "w".
    EXPECT_EQ(LogLines(log_), std::vector<std::string>{"w"});
  }
}

// Ctrl-C in a paced sweep: exit 130, the rest read out and "o" sent, and no output file unless
// the partial data was asked for.
TEST_F(OhmfinchCli, InterruptEndsTheSweepWithOutputsOffAndNoHalfFile) {
  // The two passes use separate output and log names, so the second pass cannot pass on the first
  // pass's files.
  for (const bool keep : {false, true}) {
    const std::string out = dir_ / (keep ? "partial.csv" : "none.csv");
    const std::string log = dir_ / (keep ? "partial.log" : "none.log");
    // Paced so that the sweep is still running when the signal arrives; the rest of it is read
    // out before "o", so it is kept short.
    std::vector<std::string> args{"sweep", "--port", "sim:vna", "--sim-baud", "19200",
                                  "--sim-dut", "r:200", "--sim-log", log, "--cal", cal_,
                                  "--points", "500", "--out", out};
    if (keep)
      args.push_back("--keep-partial");
    // TToolProcess is used instead of RunTool because the signal has to reach the process while it
    // is still sweeping.
    TToolProcess p(kTool, args);
    // Waits up to 30 s until the sweep command "q " is on the wire, so SIGINT arrives mid-sweep
    // and not while the port is still opening.
    ASSERT_TRUE(WaitForLine(log, "q ", 30000));
    p.Signal(SIGINT);
    const auto r = p.Finish();
    // 130 is 128 plus SIGINT's number 2. The "interrupted" text on stderr shows the tool reported
    // the interruption itself.
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    const auto wire = LogLines(log);
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(wire.back(), "o");
    EXPECT_EQ(FileExists(out), keep);
    if (keep) {
      const auto lines = text::Split(text::Trim(ReadFile(out)), '\n');
      EXPECT_EQ(lines[0].rfind("freq_hz,", 0), 0u);
      // Fewer than 501 lines means the header plus fewer than the 500 requested points, so the
      // kept file really is partial.
      EXPECT_LT(lines.size(), 501u);
    }
  }
}

// An antenna measured to a file, then matched from the file alone: the network the tool writes
// brings every point to SWR 1.1 or better when recomputed here.
TEST_F(OhmfinchCli, MatchFromTouchstoneReachesSwrOnePointOne) {
  // From 6 MHz to 8 MHz with 21 points the step is 100 kHz, so 7 MHz and 7.1 MHz are both sweep
  // points.
  const std::string s1p = dir_ / "ant.s1p", mvna = dir_ / "ant.mvna";
  const auto sweep = RunTool(kTool, {"sweep", "--port", "sim:vna", "--sim-baud", "0",
                                     "--sim-dut", "rlc:150,1u,1n", "--cal", cal_, "--start",
                                     "6M", "--stop", "8M", "--points", "21", "--out", s1p});
  ASSERT_EQ(sweep.exitCode, 0) << sweep.err;
  // Each template writes the same ant.mvna, so each pass checks only its own run's file.
  for (const char* tmpl : {"lpf", "hpf"}) {
    const auto r = RunTool(kTool, {"match", s1p, "--freq", "7M", "--freq", "7.1M", "--template",
                                   tmpl, "--optimize", "--out", mvna});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("network (element 1 at the antenna):\n  1: "), std::string::npos)
        << r.out;
    const TMatchFile file = LoadMatchFile(mvna);
    ASSERT_EQ(file.network.size(), 2u) << tmpl;
    ASSERT_EQ(file.points.size(), 2u);
    EXPECT_EQ(file.points[0].freq, 7000000);
    for (const auto& p : file.points)
      EXPECT_LE(CalcSWRZ0(CalcMatchedZ(p.freq, p.z, file.network), 50, 0), 1.1)
          << tmpl << " at " << p.freq;
  }
}

// name becomes the parameterised test's suffix through the lambda at the end of
// INSTANTIATE_TEST_SUITE_P.
struct TBadCase {
  const char* name;
  std::vector<std::string> args; // "{cal}", "{dir}" are replaced
  int exitCode;
  const char* message; // part of the error line
};

class OhmfinchCliBadInput : public OhmfinchCli, public ::testing::WithParamInterface<TBadCase> {};

TEST_P(OhmfinchCliBadInput, RefusedWithOneLineAndExitCodeAndNoFile) {
  // No case may create out.csv. kept.s1p is filled beforehand so FailedSweepKeepsOldFile can show
  // that a failing run leaves an existing output untouched.
  const std::string out = dir_ / "out.csv";
  const std::string kept = dir_ / "kept.s1p";
  {
    std::ofstream f(kept);
    f << "old content\n";
  }
  // FreqMax is not a number, which makes this file malformed both as a calibration and as match
  // input.
  std::ofstream(dir_ / "bad.cvna") << "FreqMin=1000\r\nFreqMax=oops\r\n";
  std::vector<std::string> args;
  // a is a copy, and only the first occurrence of each placeholder is replaced in each argument.
  // "{out}" is replaced too.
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
  // A refused run writes nothing to standard output; the error is on stderr only.
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_FALSE(FileExists(out));
  EXPECT_EQ(ReadFile(kept), "old content\n");
}

const std::vector<std::string> kSim = {"--port", "sim:vna", "--sim-baud", "0"};
// Builds a simulator sweep with the fixture's calibration. Cases that need a file add "--out"
// "{out}" themselves, so the ones without it check the error on standard output use.
std::vector<std::string> Sweep(std::vector<std::string> extra) {
  std::vector<std::string> a{"sweep", "--port", "sim:vna", "--sim-baud", "0", "--cal", "{cal}"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// Exit 1 is for refused arguments, 2 for a port that cannot be opened, and 3 for a calibration,
// input or output file problem. In CalibrationStepTooLarge, 1 to 1.4 MHz at 100 kHz holds only 5
// grid points. In CalibrationStepNotWholeKHz, 100500 Hz is 100.5 kHz.
INSTANTIATE_TEST_SUITE_P(
    Table, OhmfinchCliBadInput,
    ::testing::Values(
        TBadCase{"UnknownCommand", {"swep"}, 1, "unknown command \"swep\""},
        TBadCase{"UnknownOption", Sweep({"--pionts", "5"}), 1, "unknown option --pionts"},
        TBadCase{"MissingValue", Sweep({"--points"}), 1, "--points needs a value"},
        TBadCase{"MalformedNumber", Sweep({"--points", "12x", "--out", "{out}"}), 1,
                 "--points: \"12x\" is not a whole number"},
        TBadCase{"MalformedFrequency", Sweep({"--start", "3Mhz", "--out", "{out}"}), 1,
                 "--start: \"3Mhz\" is not a number"},
        TBadCase{"ReversedRange", Sweep({"--start", "20M", "--stop", "10M", "--out", "{out}"}),
                 1, "--start must be below --stop"},
        TBadCase{"RangeBeyondCalibration", Sweep({"--stop", "31M", "--out", "{out}"}), 1,
                 "outside the calibration"},
        TBadCase{"TooFewPoints", Sweep({"--points", "1", "--out", "{out}"}), 1,
                 "--points: 1 is out of range"},
        TBadCase{"TooManyPoints", Sweep({"--points", "100002", "--out", "{out}"}), 1,
                 "--points: 100002 is out of range"},
        TBadCase{"PortMissing", {"sweep", "--cal", "{cal}", "--out", "{out}"}, 1,
                 "--port is required"},
        TBadCase{"PortDoesNotExist",
                 {"sweep", "--port", "/dev/ttyNOSUCHPORT", "--cal", "{cal}", "--out", "{out}"},
                 2, "--port /dev/ttyNOSUCHPORT"},
        TBadCase{"UnknownSimulator",
                 {"identify", "--port", "sim:nothing"}, 2, "--port sim:nothing"},
        TBadCase{"CalibrationMissing",
                 {"sweep", "--port", "sim:vna", "--cal", "{dir}/none.cvna", "--out", "{out}"}, 3,
                 "none.cvna"},
        TBadCase{"CalibrationMalformed",
                 {"sweep", "--port", "sim:vna", "--cal", "{dir}/bad.cvna", "--out", "{out}"}, 3,
                 "bad.cvna"},
        TBadCase{"OutputFolderMissing", Sweep({"--out", "{dir}/no/such/folder/x.csv"}), 3,
                 "does not exist"},
        TBadCase{"S1pOnStandardOutput", Sweep({"--format", "s1p"}), 1, "give a file name"},
        TBadCase{"FailedSweepKeepsOldFile",
                 {"sweep", "--port", "/dev/ttyNOSUCHPORT", "--cal", "{cal}", "--out",
                  "{dir}/kept.s1p"},
                 2, "--port"},
        TBadCase{"CalibrationStepTooLarge",
                 {"calibrate", "--port", "sim:vna", "--yes", "--start", "1M", "--stop", "1.4M",
                  "--step", "100k", "--out", "{out}"},
                 1, "--step is too large"},
        TBadCase{"CalibrationStepNotWholeKHz",
                 {"calibrate", "--port", "sim:vna", "--yes", "--step", "100500", "--out",
                  "{out}"},
                 1, "--step: must be a whole number of kHz"},
        TBadCase{"CalibrationBeyondDevice",
                 {"calibrate", "--port", "sim:vna", "--yes", "--stop", "201M", "--out", "{out}"},
                 1, "--stop: out of the device's range"},
        TBadCase{"CustomLoadsOutOfOrder",
                 {"calibrate", "--port", "sim:vna", "--yes", "--loads", "50,500,5", "--out",
                  "{out}"},
                 1, "OPEN > LOAD > SHORT"},
        TBadCase{"SpotOutsideCalibration",
                 {"spot", "--port", "sim:vna", "--cal", "{cal}", "--freq", "50M"}, 1,
                 "outside the calibration"},
        TBadCase{"MatchFileMissing",
                 {"match", "{dir}/none.s1p", "--freq", "7M", "--template", "lpf"}, 3,
                 "none.s1p"},
        TBadCase{"MatchFileMalformed",
                 {"match", "{dir}/bad.cvna", "--freq", "7M", "--template", "lpf"}, 3,
                 "bad.cvna"},
        TBadCase{"MatchUnknownTemplate",
                 {"match", "{dir}/none.s1p", "--freq", "7M", "--template", "tee"}, 1,
                 "--template: \"tee\""},
        TBadCase{"MatchWithoutFile", {"match", "--freq", "7M", "--template", "lpf"}, 1,
                 "missing FILE"},
        TBadCase{"SimOptionOnRealPort",
                 {"identify", "--port", "/dev/ttyS0", "--sim-dut", "open"}, 1,
                 "--sim-dut needs a simulator port"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each command's help must exit 0 on stdout with an example for that command. The general help
// lists exit code 130, and a run with no arguments prints usage on stderr with exit 1.
TEST(CliFrame, HelpOfEveryCommandHasAnExampleAndNoArgumentsIsUsage) {
  for (const char* command : {"ports", "identify", "calibrate", "sweep", "spot", "match"}) {
    const auto r = RunTool(kTool, {command, "--help"});
    EXPECT_EQ(r.exitCode, 0) << command;
    EXPECT_NE(r.out.find("Example:\n  ohmfinch-cli " + std::string(command)), std::string::npos)
        << r.out;
  }
  const auto all = RunTool(kTool, {"--help"});
  EXPECT_EQ(all.exitCode, 0);
  EXPECT_NE(all.out.find("130 interrupted"), std::string::npos);
  const auto none = RunTool(kTool, {});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(none.out.empty());
  EXPECT_NE(none.err.find("Usage: ohmfinch-cli"), std::string::npos);
}

TEST(CliFrame, PortsListsTheSimulatorsAfterTheRealPorts) {
  const auto r = RunTool(kTool, {"ports"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto at = r.out.find("sim:vna  built-in simulator");
  EXPECT_NE(at, std::string::npos) << r.out;
  // No "/dev/" after the simulator line means every real port is listed before the simulators.
  EXPECT_EQ(r.out.find("/dev/", at), std::string::npos) << r.out;
  const auto json = RunTool(kTool, {"ports", "--json"});
  EXPECT_NE(json.out.find("{\"port\": \"sim:kiv/v3\", \"description\": \"built-in simulator\""),
            std::string::npos)
      << json.out;
}

} // namespace
} // namespace rf::clitest
