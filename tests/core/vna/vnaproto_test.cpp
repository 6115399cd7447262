/*
 * Exercises the VNA protocol calls against FakeLink, whose onCommand supplies the reply lines for
 * each command and whose logs (events, sent, timeouts) the tests compare. Reply decoding is
 * checked on its own, then the exact wire text of each call, then how the identification from
 * VNAGetVersion picks the sweep letter through UseQSweepFor. The remaining tests pin down when
 * VNASweep stops and when it carries on: a bad count stops it before anything is sent, missing or
 * unreadable lines and a failing callback cost only their own point, and a port failure or an
 * abort ends it at once.
 */
#include "vna/vnaproto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "serial/fakelink.h"

namespace rf {
namespace {

// Expected is a value-initialized TVNAData whenever the line does not split into exactly four
// fields.
struct ReplyCase {
  const char *line;
  TVNAData expected;
};

class DecodeVNAReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(DecodeVNAReplyTest, SplitsAtEverySingleSpace) {
  EXPECT_EQ(DecodeVNAReply(GetParam().line), GetParam().expected);
}

// Fields are split at each single space, so a doubled or trailing space makes five fields and the
// whole reading stays zero; a field that does not parse, or overflows 32 bits, reads 0 on its own
// while the others keep their values.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeVNAReplyTest,
    testing::Values(ReplyCase{"1 2 3 4", {{1, 2}, {3, 4}}},
                    ReplyCase{"-1200 35 0 -7", {{-1200, 35}, {0, -7}}},
                    ReplyCase{"12 a 3 4", {{12, 0}, {3, 4}}},         // bad field reads 0
                    ReplyCase{"99999999999 1 2 3", {{0, 1}, {2, 3}}}, // beyond 32 bits
                    ReplyCase{"\n5 6 7 8", {{5, 6}, {7, 8}}},         // stray line feed
                    ReplyCase{"1 2 3", {}},                           // three fields
                    ReplyCase{"1  2 3 4", {}},                        // double space: five
                    ReplyCase{"1 2 3 4 ", {}},                        // trailing space
                    ReplyCase{"", {}}));

// Runs one operation against a fresh fake and returns what went over the wire.
struct WireCase {
  const char *name;
  void (*run)(FakeLink &);
  std::vector<std::string> events;
};

class VNAWireTest : public testing::TestWithParam<WireCase> {};

TEST_P(VNAWireTest, SendsTheExactCommandText) {
  FakeLink link;
  // Every command gets one four-field line, so calls that read a reply consume exactly that line
  // and log it as "line:1 2 3 4".
  link.onCommand = [](std::string_view) { return std::vector<std::string>{"1 2 3 4"}; };
  GetParam().run(link);
  EXPECT_EQ(link.events, GetParam().events);
}

// Calls that wait for a reply are expected to clear the receive side before sending; setter and
// stop commands are sent alone and read nothing.
INSTANTIATE_TEST_SUITE_P(
    Commands, VNAWireTest,
    testing::Values(
        WireCase{"CrystalOutput", [](FakeLink &l) { VNACrystalOutput(l); }, {"send:c"}},
        WireCase{
            "SetCrystal", [](FakeLink &l) { VNASetCrystal(l, 12000000); }, {"send:x 12000000"}},
        WireCase{"Stop", [](FakeLink &l) { VNAStop(l); }, {"send:o"}},
        WireCase{"SetFreq", [](FakeLink &l) { VNASetFreq(l, 1000000); }, {"send:f 1000000"}},
        WireCase{"GetPoint",
                 [](FakeLink &l) { VNAGetPoint(l, 7050000); },
                 {"clear", "send:g 7050000", "line:1 2 3 4"}},
        WireCase{"GetVersion",
                 [](FakeLink &l) { VNAGetVersion(l); },
                 {"clear", "send:w", "line:1 2 3 4"}},
        WireCase{"SweepOnePointR",
                 [](FakeLink &l) {
                   std::vector<TVNAData> d;
                   // A one-point sweep reads one line; the default TVNAState is expected to send
                   // r, while TVNAState{true} in the next case sends q.
                   VNASweep(l, TVNAState{}, 25000, 1, nullptr, d);
                 },
                 {"clear", "send:r 25000 1", "line:1 2 3 4"}},
        WireCase{"SweepOnePointQ",
                 [](FakeLink &l) {
                   std::vector<TVNAData> d;
                   VNASweep(l, TVNAState{true}, 25000, 1, nullptr, d);
                 },
                 {"clear", "send:q 25000 1", "line:1 2 3 4"}}),
    [](const testing::TestParamInfo<WireCase> &info) { return std::string(info.param.name); });

struct IdentCase {
  const char *identification;
  const char *sweepCommand;
};

class SweepLetterTest : public testing::TestWithParam<IdentCase> {};

TEST_P(SweepLetterTest, FollowsTheIdentification) {
  FakeLink link;
  link.onCommand = [](std::string_view command) {
    return command == "w" ? std::vector<std::string>{GetParam().identification}
                          : std::vector<std::string>{"1 2 3 4", "1 2 3 4", "1 2 3 4"};
  };
  TVNAState state;
  // Only an identification starting with OHMFS in capitals yields the r sweep; the same word in
  // lower case further on, or an empty reply, keeps q.
  state.UseQSweep = UseQSweepFor(VNAGetVersion(link));
  std::vector<TVNAData> data;
  VNASweep(link, state, 1000, 3, nullptr, data);
  // The sweep command is the last text sent, after the w of the version query.
  EXPECT_EQ(link.sent.back(), GetParam().sweepCommand);
}

INSTANTIATE_TEST_SUITE_P(Cases, SweepLetterTest,
                         testing::Values(IdentCase{"OHMFS VNA v2.1", "r 1000 3"},
                                         IdentCase{"VNA v1.0 ohmfs", "q 1000 3"},
                                         IdentCase{"VNA v1.0", "q 1000 3"},
                                         IdentCase{"", "q 1000 3"}));

// Both zero and a negative count throw before anything reaches the link, not even a clear, so
// events stays empty.
TEST(VNASweep, NonPositiveCountIsRefusedBeforeSending) {
  for (int count : {0, -1}) {
    FakeLink link;
    std::vector<TVNAData> data(2);
    try {
      VNASweep(link, TVNAState{}, 1000, count, nullptr, data);
      ADD_FAILURE() << "count " << count << " accepted";
    } catch (const Error &e) {
      EXPECT_STREQ(e.what(), "Invalid count value");
    }
    EXPECT_TRUE(link.events.empty());
  }
}

// The fake answers 100 lines to a 101-point sweep, so the last read times out once; that point
// keeps a zero reading and gets no callback, while the sweep still returns normally.
TEST(VNASweep, MissingLineCostsOneTimeoutAndLeavesAZeroReading) {
  FakeLink link;
  link.onCommand = [](std::string_view) {
    std::vector<std::string> lines;
    for (int k = 0; k < 100; ++k)
      lines.push_back(std::to_string(k) + " 1 2 " + std::to_string(-k));
    return lines;
  };
  std::vector<int> seen;
  std::vector<TVNAData> data;
  VNASweep(
      link, TVNAState{}, 10000, 101, [&](int k, const TVNAData &) { seen.push_back(k); }, data);
  ASSERT_EQ(data.size(), 101u);
  EXPECT_EQ(link.timeouts, 1);
  EXPECT_EQ(data[57], (TVNAData{{57, 1}, {2, -57}}));
  EXPECT_EQ(data[99], (TVNAData{{99, 1}, {2, -99}}));
  EXPECT_EQ(data[100], TVNAData{});
  ASSERT_EQ(seen.size(), 100u);
  for (int k = 0; k < 100; ++k)
    EXPECT_EQ(seen[k], k);
}

// An Error thrown by the callback is caught per point: point 0 was already stored, and the "bad"
// line becomes a zero reading that is still passed to the callback.
TEST(VNASweep, FailingCallbackSkipsOnlyItsOwnPoint) {
  FakeLink link;
  std::vector<int> seen;
  std::vector<TVNAData> data;
  link.onCommand = [](std::string_view) {
    return std::vector<std::string>{"1 1 1 1", "bad", "3 3 3 3"};
  };
  VNASweep(
      link, TVNAState{}, 1000, 3,
      [&](int k, const TVNAData &) {
        seen.push_back(k);
        if (k == 0)
          throw Error("conversion failed");
      },
      data);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(data[0], (TVNAData{{1, 1}, {1, 1}})); // stored before the callback failed
  EXPECT_EQ(data[1], TVNAData{});
  EXPECT_EQ(data[2], (TVNAData{{3, 3}, {3, 3}}));
}

// A link that fails for good after a number of lines, as an unplugged adapter does.
class DyingLink : public FakeLink {
public:
  int linesBeforeFailure = 0;
  // Counts every call, the failing one included: with a limit of 2 the third call throws, hence
  // reads == 3.
  int reads = 0;
  std::string GetLine() override {
    if (++reads > linesBeforeFailure)
      throw PortError("Device disconnected");
    return "4 3 2 1";
  }
};

// The PortError propagates from the third read with no further reads; data was sized to the full
// count up front, so points 0 and 1 hold readings and the rest stay zero.
TEST(VNASweep, PortFailureEndsTheSweepAtOnce) {
  DyingLink link;
  link.linesBeforeFailure = 2;
  std::vector<TVNAData> data;
  EXPECT_THROW(VNASweep(link, TVNAState{}, 1000, 500, nullptr, data), PortError);
  EXPECT_EQ(link.reads, 3);
  ASSERT_EQ(data.size(), 500u);
  EXPECT_EQ(data[1], (TVNAData{{4, 3}, {2, 1}}));
  EXPECT_EQ(data[2], TVNAData{});
}

// An AbortError from the callback at k == 4 propagates after exactly five reads (k = 0 to 4), so
// the sweep stops reading at once.
TEST(VNASweep, AbortFromTheCallbackEndsTheSweepAtOnce) {
  DyingLink link;
  link.linesBeforeFailure = 1000;
  std::vector<TVNAData> data;
  EXPECT_THROW(VNASweep(
                   link, TVNAState{}, 1000, 500,
                   [](int k, const TVNAData &) {
                     if (k == 4)
                       throw AbortError();
                   },
                   data),
               AbortError);
  EXPECT_EQ(link.reads, 5);
}

// With no onCommand the fake sends no lines, and single-point reads surface the TimeoutError
// rather than giving a zero reading as VNASweep does.
TEST(VNAGetPoint, TimeoutReachesTheCaller) {
  FakeLink link;
  EXPECT_THROW(VNAGetPoint(link, 1000000), TimeoutError);
  EXPECT_THROW(VNAGetVersion(link), TimeoutError);
}

} // namespace
} // namespace rf
