// Raw recordings (--raw) replayed by the simulators: in-process through --sim-replay and by
// the vnasim program on its own pseudo-terminal. The replayed output equals the recorded one
// byte for byte, whatever the simulator's model has connected.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "text/numtext.h"
#include "toolrun.h"

namespace rf::clitest {
namespace {

const std::string kOhmfinch = OHMFINCH_CLI_PATH;
const std::string kWavelark = WAVELARK_CLI_PATH;

// Every test shares one calibration, 1 MHz to 30 MHz in 500 kHz steps, made on the simulator
// before the test body runs.
class Replay : public ::testing::Test {
protected:
  void SetUp() override {
    const auto r = RunTool(kOhmfinch, {"calibrate", "--port", "sim:vna", "--sim-baud", "0",
                                       "--yes", "--start", "1M", "--stop", "30M", "--step",
                                       "500k", "--out", cal_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // From 2 MHz to 22 MHz with 41 points is a 500 kHz step, so every point lies on the calibration
  // grid. Callers add the port options.
  std::vector<std::string> Sweep(std::vector<std::string> extra) const {
    std::vector<std::string> a{"sweep", "--cal", cal_, "--start", "2M", "--stop", "22M",
                               "--points", "41"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  TTempDir dir_;
  const std::string cal_ = dir_ / "cal.cvna";
  const std::string raw_ = dir_ / "rec.raw";
};

TEST_F(Replay, RecordedImpedanceSweepReplaysByteForByte) {
  const auto rec = RunTool(kOhmfinch, Sweep({"--port", "sim:vna", "--sim-baud", "0",
                                             "--sim-dut", "rlc:30,2u,50p", "--raw", raw_}));
  ASSERT_EQ(rec.exitCode, 0) << rec.err;
  const auto lines = text::Split(text::Trim(ReadFile(raw_)), '\n');
  // 42 lines are the comment line plus one reply per point, 41 in all. Each reply has five fields
  // and starts with its frequency, from 2000000 to 22000000.
  ASSERT_EQ(lines.size(), 42u);
  EXPECT_EQ(lines[0], "# raw replies of VNA simulator 1.2");
  EXPECT_EQ(text::Split(lines[1], ' ').size(), 5u) << lines[1];
  EXPECT_EQ(lines[1].rfind("2000000 ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[41].rfind("22000000 ", 0), 0u) << lines[41];

  // The model now has an open connected: only the recording can give the same numbers.
  const auto again = RunTool(kOhmfinch, Sweep({"--port", "sim:vna", "--sim-baud", "0",
                                               "--sim-dut", "open", "--sim-replay", raw_}));
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // Standard output is compared, so replaying the recording reproduces every printed digit.
  EXPECT_EQ(again.out, rec.out);
}

TEST_F(Replay, VnasimProgramReplaysOnItsOwnTerminal) {
  ASSERT_EQ(RunTool(kOhmfinch, Sweep({"--port", "sim:vna", "--sim-baud", "0", "--sim-dut",
                                      "r:75", "--raw", raw_}))
                .exitCode,
            0);
  // The expected output comes from replaying the recording in-process, so the vnasim run is
  // compared with a replay and not with the live r:75 sweep.
  const auto rec = RunTool(kOhmfinch, Sweep({"--port", "sim:vna", "--sim-replay", raw_,
                                             "--sim-baud", "0"}));
  const std::string link = dir_ / "vna";
  // keepInputOpen keeps vnasim running until Finish closes its stdin. The sweep on the link must
  // therefore run before sim.Finish.
  TToolProcess sim(VNASIM_PATH, {"--replay", raw_, "--link", link}, "", true);
  // Waits up to 500 × 10 ms = 5 s for vnasim to create the link.
  for (int i = 0; i < 500 && !FileExists(link); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(FileExists(link));
  // The link is handed over as an ordinary port path with no simulator options.
  const auto played = RunTool(kOhmfinch, Sweep({"--port", link}));
  EXPECT_EQ(sim.Finish().exitCode, 0); // ends with its input
  ASSERT_EQ(played.exitCode, 0) << played.err;
  EXPECT_EQ(played.out, rec.out);
}

TEST_F(Replay, RecordedLevelSweepReplaysToTheSameTrackFile) {
  const std::string kivCal = dir_ / "v3.cfg";
  ASSERT_EQ(RunTool(kWavelark, {"calibrate", "--port", "sim:kiv/v3", "--sim-baud", "0", "--yes",
                                "--out", kivCal})
                .exitCode,
            0);
  auto sweep = [&](std::vector<std::string> extra, const std::string& out) {
    std::vector<std::string> a{"sweep", "--port", "sim:kiv/v3", "--sim-baud", "0", "--cal",
                               kivCal, "--start", "1M", "--stop", "50M", "--points", "50",
                               "--out", out};
    a.insert(a.end(), extra.begin(), extra.end());
    return RunTool(kWavelark, a);
  };
  ASSERT_EQ(sweep({"--sim-dut", "bandpass:20M,5M", "--raw", raw_}, dir_ / "a.trk").exitCode, 0);
  ASSERT_EQ(sweep({"--sim-replay", raw_}, dir_ / "b.trk").exitCode, 0);
  // The two track files must be equal byte for byte, which shows the level sweep replays as
  // exactly as the impedance sweep.
  EXPECT_EQ(ReadFile(dir_ / "b.trk"), ReadFile(dir_ / "a.trk"));
}

TEST_F(Replay, FrequencyNotRecordedGetsNoReplyAndABadRecordingIsRefused) {
  // The hand-written recording holds only 7 MHz and 7.1 MHz, so a spot reading at 7.05 MHz gets no
  // reply and ends as a port error, exit 2, with "Timeout".
  std::ofstream(raw_) << "# two points\n7000000 100 0 10 0\n7100000 100 0 10 0\n";
  const auto missing = RunTool(kOhmfinch, {"spot", "--port", "sim:vna", "--sim-replay", raw_,
                                           "--cal", cal_, "--freq", "7.05M"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("Timeout"), std::string::npos) << missing.err;

  std::ofstream(raw_) << "7000000 100 0 10 0\n7100000 lots\n";
  const auto bad = RunTool(kOhmfinch, {"identify", "--port", "sim:vna", "--sim-replay", raw_});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find(raw_ + ":2:"), std::string::npos) << bad.err;
}

} // namespace
} // namespace rf::clitest
