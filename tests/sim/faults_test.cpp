// The simulators' link faults and pacing, as a client sees them over the pseudo-terminal.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "kiv/kivproto.h"
#include "simsession.h"

namespace rf::simtest {
namespace {

using namespace std::chrono;

struct FaultCase {
  const char* name;
  sim::SimOptions options;
  // Outcome of six identification requests in a row: 'o' the exact reply, '#' the reply with
  // its middle character replaced, '-' no reply (time-out), 'x' the link reports a failed port.
  const char* outcomes;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

sim::SimOptions With(void (*set)(sim::SimOptions&)) {
  sim::SimOptions o;
  set(o);
  return o;
}

class LinkFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LinkFaults, BehaveAsAnnounced) {
  const FaultCase& c = GetParam();
  SimSession s("sim:kiv/v3", c.options, 500);
  const std::string ident = s.server->Identification();
  std::string corrupted = ident;
  corrupted[corrupted.size() / 2] = '#';

  std::string seen;
  for (int k = 0; k < 6; ++k) {
    try {
      const std::string reply = KivGetVersion(*s.link);
      seen += reply == ident ? 'o' : reply == corrupted ? '#' : '?';
    } catch (const TimeoutError&) {
      seen += '-';
    } catch (const PortError&) {
      seen += 'x';
    }
  }
  EXPECT_EQ(seen, c.outcomes);
  // Commands keep arriving while the device is silent; after an unplug nothing does.
  const std::size_t received = std::string(c.outcomes).find('x');
  EXPECT_EQ(s.Log(),
            std::vector<std::string>(received == std::string::npos ? 6 : received + 1, "w"));
  EXPECT_EQ(s.server->Unplugged(), received != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, LinkFaults,
    ::testing::Values(FaultCase{"none", {}, "oooooo"},
                      FaultCase{"drop", With([](auto& o) { o.dropEvery = 3; }), "oo-oo-"},
                      FaultCase{"corrupt", With([](auto& o) { o.corruptEvery = 2; }), "o#o#o#"},
                      FaultCase{"silent", With([](auto& o) { o.silentAfter = 2; }), "oo----"},
                      FaultCase{"unplug", With([](auto& o) { o.unplugAfter = 2; }), "ooxxxx"},
                      FaultCase{"stray", With([](auto& o) { o.strayEvery = 2; }), "oooooo"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkFaults, StrayBytesAreOnTheWireWhereAReaderSkipsThem) {
  sim::SimOptions o;
  o.strayEvery = 2;
  o.ident = "ID";
  auto server = sim::SimServer::Start("sim:kiv/v3", o);
  const int fd = OpenRaw(server->DevicePath());
  ASSERT_EQ(write(fd, "w\rw\rw\r", 6), 6);
  const std::string raw = ReadRaw(fd, 300);
  close(fd);
  // Lines 1 and 3 end in CR alone, for a stray line follows each; line 2 is the stray one.
  EXPECT_EQ(raw, std::string("ID\r\0\nID\0\r\nID\r", 13));
}

TEST(LinkFaults, ClientThatStopsReadingDoesNotWedgeTheDevice) {
  // A long sweep nobody reads fills the terminal; the device drops what does not fit, as a
  // serial line without flow control would, and is ready for the next command.
  auto server = sim::SimServer::Start("sim:kiv/v3", {});
  const int fd = OpenRaw(server->DevicePath());
  ASSERT_EQ(write(fd, "f 1000000\rr 0 300000\r", 21), 21);
  std::this_thread::sleep_for(milliseconds(2500));
  const std::string sweep = ReadRaw(fd, 300, 10000);
  EXPECT_LT(sweep.size(), 300000u * 5) << "part of the sweep was lost";
  ASSERT_EQ(write(fd, "w\r", 2), 2);
  EXPECT_EQ(ReadRaw(fd, 300), server->Identification() + "\r\n");
  close(fd);
}

TEST(LinkFaults, SweepLosesEveryDroppedLine) {
  sim::SimOptions o;
  o.dropEvery = 4;
  SimSession s("sim:kiv/v3", o, 500);
  KivSetFreq(*s.link, 1000000);
  int lines = 0;
  KivSweepRF(*s.link, 1000, 12, [&](int, const std::string&) { ++lines; });
  EXPECT_EQ(lines, 9); // lines 4, 8 and 12 of the session never came
}

TEST(LinkFaults, LinesSentBeforeTheUnplugAllArrive) {
  // Closing the terminal at once would throw away what the client had not read yet.
  for (int round = 0; round < 5; ++round) {
    sim::SimOptions o;
    o.unplugAfter = 30;
    SimSession s("sim:kiv/v3", o, 500);
    KivSetFreq(*s.link, 1000000);
    int lines = 0;
    EXPECT_THROW(KivSweepRF(*s.link, 1000, 40, [&](int, const std::string&) { ++lines; }),
                 PortError);
    EXPECT_EQ(lines, 30) << "round " << round;
  }
}

TEST(LinkFaults, FloodWithoutCRCostsTheLineItPrecedes) {
  sim::SimOptions o;
  o.floodAfter = 3;
  SimSession s("sim:kiv/v3", o, 500);
  KivSetFreq(*s.link, 1000000);
  std::vector<int> indices;
  KivSweepRF(*s.link, 1000, 8, [&](int i, const std::string&) { indices.push_back(i); });
  // Line 4 drowns in the noise (the receive buffer overflows and skips to its CR); the sweep
  // goes on with the next index, and no line is lost after it.
  EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
}

TEST(LinkFaults, StoppedSimulatorLooksUnpluggedToTheClient) {
  SimSession s("sim:vna", {}, 3000);
  EXPECT_FALSE(KivGetVersion(*s.link).empty());
  s.server->Stop();
  const auto t0 = steady_clock::now();
  EXPECT_THROW(s.link->GetLine(), PortError);
  EXPECT_LT(steady_clock::now() - t0, milliseconds(2000)) << "not a time-out";
}

TEST(Pacing, OutputTakesTenBitTimesPerByte) {
  sim::SimOptions o;
  o.baud = 19200;
  SimSession s("sim:kiv/v3", o);
  KivSetFreq(*s.link, 1000000);
  const auto t0 = steady_clock::now();
  const auto lines = KivReadRF(*s.link, 0, 100);
  const double seconds = duration<double>(steady_clock::now() - t0).count();
  std::size_t bytes = 0;
  for (const auto& l : lines)
    bytes += l.size() + 2;
  EXPECT_GE(seconds, double(bytes) * 10 / 19200 * 0.95);
}

} // namespace
} // namespace rf::simtest
