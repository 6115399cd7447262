// The command sets over the real serial link on the simulators' pseudo-terminals: the same code
// path as hardware, from QSerialPort on its I/O thread to the reply lines.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/errors.h"
#include "kiv/kivproto.h"
#include "seriallink.h"
#include "sim/dut.h"
#include "sim/kivmodel.h"
#include "simports.h"
#include "vna/vnaproto.h"

namespace rf {
namespace {

using Clock = std::chrono::steady_clock;

// Replies as fast as the pseudo-terminal carries them: these tests check content, not pacing.
sim::SimOptions Unpaced(std::string dut = "through") {
  sim::SimOptions o;
  o.dut = std::move(dut);
  o.baud = 0;
  return o;
}

// ---- Kiv identification -----------------------------------------------------------------------

struct KivIdCase {
  const char* edition; // simulator key, port "sim:kiv/<key>"
  uint8_t model;
  bool limitsReported; // the firmware's identification makes the program ask for its limits
  bool twibLimits;     // the Twib edition's fixed 200 MHz sweep range
  bool vnaHead;
};
void PrintTo(const KivIdCase& c, std::ostream* os) {
  *os << c.edition;
}

class KivIdentification : public ::testing::TestWithParam<KivIdCase> {};

TEST_P(KivIdentification, ModelLimitsAndVnaHeadFromTheDevice) {
  const KivIdCase& c = GetParam();
  const sim::KivEdition* edition = sim::FindKivEdition(c.edition);
  ASSERT_NE(edition, nullptr);
  SerialLink link;
  simports::OpenPort(link, QString("sim:kiv/") + c.edition, SerialLink::kDefaultBaud, Unpaced());

  const std::string version = KivGetVersion(link);
  EXPECT_EQ(version, edition->ident);
  TKivDevice dev;
  const TKivDevice before = dev;
  IdentifyKiv(link, dev, version);

  EXPECT_EQ(dev.KivModel, c.model);
  EXPECT_EQ(dev.HasVNA, c.vnaHead);
  if (c.limitsReported) {
    EXPECT_EQ(dev.MaxFundFreq, edition->maxFundHz);
    EXPECT_EQ(dev.MaxSweepFreq, 3 * edition->maxFundHz);
    EXPECT_EQ(dev.CalPoints, 3 * edition->maxFundHz / 1000000);
  } else if (c.twibLimits) {
    EXPECT_EQ(dev.MaxFundFreq, before.MaxFundFreq);
    EXPECT_EQ(dev.MaxSweepFreq, 200000000);
    EXPECT_EQ(dev.CalPoints, 200);
  } else {
    EXPECT_EQ(dev.MaxFundFreq, before.MaxFundFreq);
    EXPECT_EQ(dev.MaxSweepFreq, before.MaxSweepFreq);
    EXPECT_EQ(dev.CalPoints, before.CalPoints);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Editions, KivIdentification,
    ::testing::Values(KivIdCase{"morv", 0, false, false, false}, // 1.x: no limits query
                      KivIdCase{"quen", 1, true, false, false},
                      KivIdCase{"xalt", 2, true, false, false}, // asked with "t"
                      KivIdCase{"v2", 3, false, false, false},  // no build number after "2."
                      KivIdCase{"v3", 3, true, false, false},
                      KivIdCase{"v3-vna", 3, true, false, true},
                      KivIdCase{"twib", 4, false, true, false}),
    [](const auto& info) {
      std::string n = info.param.edition;
      for (char& ch : n)
        if (ch == '-')
          ch = '_';
      return n;
    });

// ---- The simulators as the programs' ports ------------------------------------------------------

// Registered for the process, the simulators are listed after the real ports and open by name
// alone; the running simulator is reachable through the link until it is closed.
TEST(SimPorts, ProcessRegistrationListsAndOpensTheSimulators) {
  simports::RegisterForProcess();
  const QStringList listed = SerialLink::AvailablePorts();
  const QStringList names = simports::Names();
  ASSERT_GE(listed.size(), names.size());
  EXPECT_EQ(listed.mid(listed.size() - names.size()), names);
  EXPECT_TRUE(names.contains("sim:kiv/v3") && names.contains("sim:vna"));

  SerialLink link;
  link.OpenPort("sim:vna");
  SimPort* simulator = simports::Simulator(link);
  ASSERT_NE(simulator, nullptr);
  EXPECT_FALSE(VNAGetVersion(link).empty());
  simulator->Control("dut short");
  EXPECT_EQ(simulator->DutDescription(), sim::ParseDut("short", 1)->Description());
  EXPECT_THROW(simulator->Control("dut no-such-device"), Error);
  link.ClosePort();
  EXPECT_EQ(simports::Simulator(link), nullptr);
  VirtualPortRegistry::Process().Unregister(simports::kPrefix);
}

// ---- 101-point sweeps -------------------------------------------------------------------------

TEST(SimSweep, KivRSweepDeliversEveryPointInOrder) {
  SerialLink link;
  simports::OpenPort(link, "sim:kiv/v3", SerialLink::kDefaultBaud, Unpaced("bandpass"));
  TKivDevice dev;
  IdentifyKiv(link, dev, KivGetVersion(link));
  KivSetDetector(link, mdNarrow);
  KivSetFreq(link, 9000000);
  std::vector<int> indexes;
  std::vector<int32_t> raw;
  link.ClearBuffers();
  KivSweepRF(link, 30000, 101, [&](int i, const std::string& line) {
    indexes.push_back(i);
    raw.push_back(KivParseReading(dev, line));
  });
  KivSetFreq(link, 0);
  ASSERT_EQ(indexes.size(), 101u);
  for (int i = 0; i < 101; ++i)
    EXPECT_EQ(indexes[i], i);
  // 9 .. 12 MHz across a 10.7 MHz band-pass: the readings rise into the pass band and fall
  // again, so the lines are real readings and belong to their frequencies.
  const auto peak = std::max_element(raw.begin(), raw.end()) - raw.begin();
  EXPECT_GT(peak, 20);
  EXPECT_LT(peak, 80);
  EXPECT_GT(raw[peak], raw.front());
  EXPECT_GT(raw[peak], raw.back());
}

struct VnaSweepCase {
  const char* port;
  bool useQ; // the letter identification picks
};
void PrintTo(const VnaSweepCase& c, std::ostream* os) {
  *os << c.port;
}

class VnaSweep : public ::testing::TestWithParam<VnaSweepCase> {};

TEST_P(VnaSweep, IdentificationPicksTheLetterAndTheSweepFillsEveryPoint) {
  SerialLink link;
  simports::OpenPort(link, GetParam().port, SerialLink::kDefaultBaud, Unpaced("r:25"));
  TVNAState state;
  state.UseQSweep = UseQSweepFor(VNAGetVersion(link));
  EXPECT_EQ(state.UseQSweep, GetParam().useQ);

  std::vector<TVNAData> data;
  int calls = 0;
  VNASetFreq(link, 1000000);
  VNASweep(
      link, state, 100000, 101, [&](int, const TVNAData&) { ++calls; }, data);
  VNAStop(link);
  EXPECT_EQ(calls, 101);
  ASSERT_EQ(data.size(), 101u);
  for (const TVNAData& d : data) // a timed-out or undecodable line would leave zeros
    EXPECT_NE(d, TVNAData{});
}

INSTANTIATE_TEST_SUITE_P(Identities, VnaSweep,
                         ::testing::Values(VnaSweepCase{"sim:vna", true},
                                           VnaSweepCase{"sim:vna/ohmfs", false}),
                         [](const auto& info) { return info.param.useQ ? "Plain" : "Ohmfs"; });

// ---- A bad link -------------------------------------------------------------------------------

// Unplugging mid-sweep ends the sweep with the port's error at once; the per-line traps of the
// sweeps must not turn it into one 5 s time-out per remaining point.
enum class SweepKind { Kiv, Vna };

class UnplugDuringSweep : public ::testing::TestWithParam<SweepKind> {};

TEST_P(UnplugDuringSweep, EndsTheSweepWithThePortError) {
  const bool kiv = GetParam() == SweepKind::Kiv;
  sim::SimOptions options = Unpaced();
  options.unplugAfter = 40;
  SerialLink link;
  simports::OpenPort(link, kiv ? "sim:kiv/v3" : "sim:vna", SerialLink::kDefaultBaud, options);
  int points = 0;
  const auto start = Clock::now();
  try {
    if (kiv) {
      KivSetFreq(link, 1000000);
      KivSweepRF(link, 10000, 101, [&](int, const std::string&) { ++points; });
    } else {
      TVNAState state;
      state.UseQSweep = true;
      std::vector<TVNAData> data;
      VNASetFreq(link, 1000000);
      VNASweep(
          link, state, 10000, 101, [&](int, const TVNAData&) { ++points; }, data);
    }
    FAIL() << "the sweep ended normally";
  } catch (const PortError& e) {
    EXPECT_NE(std::string(e.what()).find("lost"), std::string::npos) << e.what();
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  EXPECT_LT(ms, 1000);
  EXPECT_LE(points, 40);
  EXPECT_FALSE(link.IsConnected());
  EXPECT_THROW(link.SendCommand("o"), PortError);
}

INSTANTIATE_TEST_SUITE_P(CommandSets, UnplugDuringSweep,
                         ::testing::Values(SweepKind::Kiv, SweepKind::Vna), [](const auto& info) {
                           return info.param == SweepKind::Kiv ? "Kiv" : "Vna";
                         });

// Stray bytes around the lines (NUL, LF before the text, CR without LF) must give exactly the
// lines a clean link gives; corrupt lines must reach the command set as lines, nothing more.
std::vector<std::string> KivSweepLines(const sim::SimOptions& options, int count) {
  SerialLink link;
  simports::OpenPort(link, "sim:kiv/v3", SerialLink::kDefaultBaud, options);
  KivSetFreq(link, 5000000);
  std::vector<std::string> lines(static_cast<size_t>(count));
  KivSweepRF(link, 50000, count, [&](int i, const std::string& l) { lines[i] = l; });
  const std::string pending = link.RxBuf().Pending(); // at most the last line's LF
  EXPECT_TRUE(pending.empty() || pending == "\n") << pending.size() << " bytes left";
  return lines;
}

TEST(SimBadLink, StrayBytesGiveTheSameLinesAsACleanLink) {
  sim::SimOptions stray = Unpaced("bandpass");
  stray.strayEvery = 3;
  const std::vector<std::string> clean = KivSweepLines(Unpaced("bandpass"), 101);
  EXPECT_EQ(KivSweepLines(stray, 101), clean);
}

TEST(SimBadLink, CorruptLinesStayLinesOfTheirOwn) {
  sim::SimOptions corrupt = Unpaced("bandpass");
  corrupt.corruptEvery = 4;
  const std::vector<std::string> clean = KivSweepLines(Unpaced("bandpass"), 101);
  const std::vector<std::string> got = KivSweepLines(corrupt, 101);
  ASSERT_EQ(got.size(), clean.size());
  int damaged = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == clean[i])
      continue;
    ++damaged;
    EXPECT_EQ(got[i].size(), clean[i].size()) << i;
    EXPECT_NE(got[i].find('#'), std::string::npos) << i;
  }
  EXPECT_GE(damaged, 20);
}

} // namespace
} // namespace rf
