/*
 * Tests the Kiv serial command functions against FakeLink, which records each step as a "clear",
 * "send:<text>" or "line:<text>" event and answers commands from an onCommand script.
 * Parameterized suites fix the exact wire text of each command, the clear/send/read order for
 * commands with replies, and how the array and callback sweep readers handle bad counts, missing
 * lines and errors. Further suites cover how IdentifyKiv sets the model code and limits from a
 * version string, and how KivParseReading turns a reply line into a raw value per model. Each test
 * builds its own FakeLink, so no state carries between cases.
 */
#include "kiv/kivproto.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "serial/fakelink.h"

namespace rf {
namespace {

// Builds a single comparable string, so a whole reply or callback sequence can be checked with one
// EXPECT_EQ; {"5", "6"} gives "5|6" and an empty vector gives "".
std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v)
    s += (s.empty() ? "" : "|") + x;
  return s;
}

// Collects what a callback sweep delivers as "index:line".
struct Collector {
  std::vector<std::string> calls;
  // The callback captures this, so the Collector must outlive every use of the function it
  // returns.
  KivLineCallback Fn() {
    return
        [this](int i, const std::string& line) { calls.push_back(std::to_string(i) + ":" + line); };
  }
};

// ---- Wire texts -----------------------------------------------------------------------------

// Commands without a reply: exactly one write, no clearing, no reading.
struct SendCase {
  const char* name;
  // Runs the command under test on the link it is given.
  std::function<void(ILineLink&)> act;
  // The only text the command may send; the expected event list is built from it.
  std::string wire;
};
// Lets gtest print a failing case by its name instead of dumping the bytes of the std::function
// member.
void PrintTo(const SendCase& c, std::ostream* os) {
  *os << c.name;
}

class KivSend : public ::testing::TestWithParam<SendCase> {};

TEST_P(KivSend, WritesExactlyTheCommand) {
  FakeLink link;
  GetParam().act(link);
  // The expected list has a single element, so any clear, extra send or read by the command fails
  // the test.
  EXPECT_EQ(link.events, std::vector<std::string>{"send:" + GetParam().wire});
}

// These cases show that a VFO in vmOff mode drops the frequency argument, that vmOffsetDec sends
// the offset negated ("v 2 -1000"), and that single-letter switches such as "m1" and "a1" have no
// space before their digit.
INSTANTIATE_TEST_SUITE_P(
    Commands, KivSend,
    ::testing::Values(
        SendCase{"XTalOutput", [](ILineLink& l) { KivXTalOutput(l); }, "c"},
        SendCase{"SetXTal", [](ILineLink& l) { KivSetXTal(l, 27000123); }, "x 27000123"},
        SendCase{"Off", [](ILineLink& l) { KivOff(l); }, "o"},
        SendCase{"DetectorHasNoSpace", [](ILineLink& l) { KivSetDetector(l, 1); }, "m1"},
        SendCase{"AttenuatorIn", [](ILineLink& l) { KivSetAttenuator(l, true); }, "a1"},
        SendCase{"AttenuatorOut", [](ILineLink& l) { KivSetAttenuator(l, false); }, "a0"},
        SendCase{"ZMeasureIn", [](ILineLink& l) { KivSetZMeasure(l, true); }, "z1"},
        SendCase{"ZMeasureOut", [](ILineLink& l) { KivSetZMeasure(l, false); }, "z0"},
        SendCase{"DetFreqFollow", [](ILineLink& l) { KivSetDetFreq(l, 0); }, "n 0"},
        SendCase{"Freq", [](ILineLink& l) { KivSetFreq(l, 145000000); }, "f 145000000"},
        SendCase{"AFFreq", [](ILineLink& l) { KivSetAFFreq(l, 1000); }, "s 1000"},
        SendCase{"Waveform", [](ILineLink& l) { KivSetWaveform(l, wfHalfSquare); }, "t 3"},
        SendCase{"VFOOffIgnoresFreq", [](ILineLink& l) { KivSetVFO(l, vmOff, 5000); }, "v 0"},
        SendCase{"VFOFixed", [](ILineLink& l) { KivSetVFO(l, vmFixed, 7100000); }, "v 1 7100000"},
        SendCase{"VFOOffsetAbove", [](ILineLink& l) { KivSetVFO(l, vmOffsetInc, 455000); },
                 "v 2 455000"},
        SendCase{"VFOOffsetBelow", [](ILineLink& l) { KivSetVFO(l, vmOffsetDec, 1000); },
                 "v 2 -1000"}),
    [](const auto& info) { return std::string(info.param.name); });

// Commands with replies: clear, one write, then exactly the expected number of lines.
struct ReplyCase {
  const char* name;
  std::function<std::string(ILineLink&)> act; // returns a summary of the result
  std::vector<std::string> reply;             // lines the device sends for the command
  std::vector<std::string> events;            // clear / send / line, in order
  // Expected return value of act; compared together with the event list.
  std::string result;
};
void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.name;
}

class KivReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(KivReply, ClearsSendsAndReadsTheReply) {
  const ReplyCase& c = GetParam();
  FakeLink link;
  // The device sends one line more than asked for: a command must not read past its reply.
  link.onCommand = [&](std::string_view) {
    // Copies the reply because c is the const test parameter; "extra" is appended to the copy
    // only.
    auto lines = c.reply;
    lines.push_back("extra");
    return lines;
  };
  // "extra" appears in no expected event list, so a command that read one line too many would add
  // "line:extra" and fail here.
  EXPECT_EQ(c.act(link), c.result);
  EXPECT_EQ(link.events, c.events);
}

// Adapts a callback-style sweep to ReplyCase::act by running it with a fresh Collector and joining
// the calls; step 100000, n 2 and reply {"7", "8"} give "0:7|1:8". The callback is created inside,
// so the Collector outlives the sweep.
template <class SweepFn> std::function<std::string(ILineLink&)> Swept(SweepFn f, int step, int n) {
  return [f, step, n](ILineLink& l) {
    Collector c;
    f(l, step, n, c.Fn());
    return Join(c.calls);
  };
}

// The wire form is "<letter> <step> <count>" for both readers. The version is returned untrimmed,
// the "a" reply is trimmed before parsing, and a reply that does not parse as a whole number ("150
// MHz") yields 0 instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Commands, KivReply,
    ::testing::Values(ReplyCase{"ReadRFOnePoint",
                                [](ILineLink& l) { return Join(KivReadRF(l, 0, 1)); },
                                {"123"},
                                {"clear", "send:r 0 1", "line:123"},
                                "123"},
                      ReplyCase{"ReadAF",
                                [](ILineLink& l) { return Join(KivReadAF(l, 10, 2)); },
                                {"5", "6"},
                                {"clear", "send:l 10 2", "line:5", "line:6"},
                                "5|6"},
                      ReplyCase{"SweepRF",
                                Swept(KivSweepRF, 100000, 2),
                                {"7", "8"},
                                {"clear", "send:r 100000 2", "line:7", "line:8"},
                                "0:7|1:8"},
                      ReplyCase{"SweepAF",
                                Swept(KivSweepAF, -50, 1),
                                {"9"},
                                {"clear", "send:l -50 1", "line:9"},
                                "0:9"},
                      ReplyCase{"Version",
                                [](ILineLink& l) { return KivGetVersion(l); },
                                {" Kiv 3.1 VNA "},
                                {"clear", "send:w", "line: Kiv 3.1 VNA "},
                                " Kiv 3.1 VNA "},
                      ReplyCase{"MaxFreqTrimmed",
                                [](ILineLink& l) { return std::to_string(KivGetMaxFreq(l)); },
                                {" 160000000 "},
                                {"clear", "send:a", "line: 160000000 "},
                                "160000000"},
                      ReplyCase{"MaxFreqNotANumber",
                                [](ILineLink& l) { return std::to_string(KivGetMaxFreq(l)); },
                                {"150 MHz"},
                                {"clear", "send:a", "line:150 MHz"},
                                "0"},
                      ReplyCase{"MaxFreqAlt",
                                [](ILineLink& l) { return std::to_string(KivGetMaxFreqAlt(l)); },
                                {"180000000"},
                                {"clear", "send:t", "line:180000000"},
                                "180000000"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Sweep reading --------------------------------------------------------------------------

TEST(KivSweep, CountOfZeroOrLessSendsNothing) {
  // Each reader is wrapped to take only the count, so the same loop can try 0 and -1 on all four;
  // the sweeps pass an empty callback because they must fail before it is needed.
  const std::vector<std::pair<const char*, std::function<void(ILineLink&, int)>>> sweeps = {
      {"ReadRF", [](ILineLink& l, int n) { KivReadRF(l, 1000, n); }},
      {"ReadAF", [](ILineLink& l, int n) { KivReadAF(l, 1000, n); }},
      {"SweepRF", [](ILineLink& l, int n) { KivSweepRF(l, 1000, n, {}); }},
      {"SweepAF", [](ILineLink& l, int n) { KivSweepAF(l, 1000, n, {}); }},
  };
  for (const auto& [name, sweep] : sweeps) {
    for (int count : {0, -1}) {
      FakeLink link;
      try {
        sweep(link, count);
        // Reached only when the call returned normally, which counts as a failure for a
        // non-positive count.
        ADD_FAILURE() << name << " " << count << ": no error";
      } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Invalid count value") << name;
      }
      // The count is checked before the link is touched, so even after the error there must be no
      // clear and no send.
      EXPECT_TRUE(link.events.empty()) << name << " " << count;
    }
  }
}

TEST(KivSweep, ArrayFormFailsOnAMissingLine) {
  FakeLink link;
  link.onCommand = [](std::string_view) { return std::vector<std::string>{"1", "2"}; };
  // The script gives two lines for a count of three; the array form reports the shortfall as a
  // TimeoutError and returns nothing.
  EXPECT_THROW(KivReadRF(link, 1000, 3), TimeoutError);
}

// Unlike the array form, the callback form passes on the lines that came, skips the missing third
// one, and records one timeout on the link.
TEST(KivSweep, CallbackFormSkipsAMissingLineWithoutError) {
  FakeLink link;
  link.onCommand = [](std::string_view) { return std::vector<std::string>{"11", "12"}; };
  Collector got;
  EXPECT_NO_THROW(KivSweepRF(link, 1000, 3, got.Fn()));
  EXPECT_EQ(got.calls, (std::vector<std::string>{"0:11", "1:12"}));
  EXPECT_EQ(link.timeouts, 1);
}

// Errors that are not link errors, here a ConvertError and a std::out_of_range, are dropped for
// their line only; seen holding 0 through 3 proves that every line after a throwing one was still
// delivered.
TEST(KivSweep, CallbackErrorsCostOnlyTheirLine) {
  FakeLink link;
  link.onCommand = [](std::string_view) { return std::vector<std::string>{"1", "x", "3", "4"}; };
  std::vector<int> seen;
  KivSweepRF(link, 1000, 4, [&](int i, const std::string& line) {
    seen.push_back(i);
    if (line == "x")
      throw ConvertError("'x' is not a valid integer value");
    if (i == 2)
      throw std::out_of_range("index");
  });
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
}

// A link whose reading fails with the given error at the given read, after which it would
// still deliver lines: a sweep that went on would read them.
class FailingLink : public FakeLink {
public:
  // Counts every GetLine call, including the failing one.
  int reads = 0;
  // 1-based read number at which fail runs; the default -1 never equals a count that starts at 1,
  // so a plain FailingLink never fails.
  int failAt = -1;
  std::function<void()> fail;
  std::string GetLine() override {
    // fail runs before the base read, so the failing read consumes no scripted line.
    if (++reads == failAt)
      fail();
    return FakeLink::GetLine();
  }
};

struct FatalCase {
  const char* name;
  // When true, the link never fails and the callback throws at index 2 instead.
  bool fromCallback; // thrown by the per-line handler instead of the link
  std::function<void()> fail;
  std::string message;
};
void PrintTo(const FatalCase& c, std::ostream* os) {
  *os << c.name;
}

class KivSweepFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(KivSweepFatal, EndsTheSweepAtOnce) {
  const FatalCase& c = GetParam();
  FailingLink link;
  // A hundred lines, so only the error can end the sweep early.
  link.onCommand = [](std::string_view) { return std::vector<std::string>(100, "5"); };
  if (!c.fromCallback) {
    link.failAt = 3;
    link.fail = c.fail;
  }
  int callbacks = 0;
  try {
    KivSweepRF(link, 1000, 100, [&](int i, const std::string&) {
      ++callbacks;
      if (c.fromCallback && i == 2)
        c.fail();
    });
    // Reached only if the sweep returned, which a fatal error must prevent.
    FAIL() << "sweep went on";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), c.message);
    // Both PortError and AbortError count as fatal link errors, unlike the errors that
    // CallbackErrorsCostOnlyTheirLine shows being skipped.
    EXPECT_TRUE(IsFatalLinkError(e));
  }
  // Three reads in both variants: the link fails on its third read, or the callback throws on the
  // third line after three reads, and no read follows.
  EXPECT_EQ(link.reads, 3);
  // A link failure stops before its line is handed on (2 calls); a callback failure happens inside
  // the third call (3 calls).
  EXPECT_EQ(callbacks, c.fromCallback ? 3 : 2);
}

// AbortError carries the fixed message "Operation aborted"; PortError keeps the text it was given.
INSTANTIATE_TEST_SUITE_P(
    Errors, KivSweepFatal,
    ::testing::Values(
        FatalCase{"PortFails", false, [] { throw PortError("Device unplugged"); },
                  "Device unplugged"},
        FatalCase{"UserAborts", false, [] { throw AbortError(); }, "Operation aborted"},
        FatalCase{"PortFailsInCallback", true, [] { throw PortError("Write failed"); },
                  "Write failed"},
        FatalCase{"AbortInCallback", true, [] { throw AbortError(); }, "Operation aborted"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Identification -------------------------------------------------------------------------

struct Limits {
  // In kFromA, kFromT and the huge-reply case, sweep is three times fund, capped at the int32
  // maximum 2147483647, and calPoints is sweep divided by one million, truncated: 480000000 gives
  // 480 and 2147483647 gives 2147.
  int32_t fund, sweep, calPoints, vnaMax;
};
// The limits the device held before identification; a rule that leaves a field alone keeps this
// value.
constexpr Limits kBefore{100000000, 300000000, 300, 100000000};
constexpr Limits kFromA{160000000, 480000000, 480, 160000000};
constexpr Limits kFromT{180000000, 540000000, 540, 180000000};
// Limits from the "a" reply without touching the VNA ceiling, as for a bare "2.05" version.
constexpr Limits kFromANoVNA{160000000, 480000000, 480, kBefore.vnaMax};
// Fixed limits that keep fund and the VNA ceiling from before and set only sweep and calPoints.
constexpr Limits kTwib{kBefore.fund, 200000000, 200, kBefore.vnaMax};
constexpr Limits kZero{0, 0, 0, 0};
constexpr const char* kReplyA = "160000000"; // the device's answer to "a" unless a case says

struct IdCase {
  const char* name;
  std::string version;
  int model;
  Limits limits;
  bool hasVNA;
  // Commands IdentifyKiv must send, in order; an empty list means it must not query the device at
  // all.
  std::vector<std::string> sent;
  std::string maxFreqReply; // reply to "a"
};
void PrintTo(const IdCase& c, std::ostream* os) {
  *os << c.name;
}

class KivIdentify : public ::testing::TestWithParam<IdCase> {};

TEST_P(KivIdentify, SetsWhatTheEditionDeterminesAndKeepsTheRest) {
  const IdCase& c = GetParam();
  // State left by the device identified before; the model code is one no rule produces, so
  // every rule must set it, and the VNA head is present so every rule must decide on it.
  TKivDevice dev;
  // 9 is a model code no case expects, so a rule that failed to set the model would show here.
  dev.KivModel = 9;
  dev.MaxFundFreq = kBefore.fund;
  dev.MaxSweepFreq = kBefore.sweep;
  dev.CalPoints = kBefore.calPoints;
  dev.VNAMaxFreqHz = kBefore.vnaMax;
  // Set and checked afterwards, so every case also proves that identification leaves the VNA lower
  // limit alone.
  dev.VNAMinFreqHz = 1000000;
  dev.HasVNA = true;

  FakeLink link;
  // "a" answers with the case's reply and "t" with a fixed value; any other command gets no lines,
  // so an unexpected query would time out.
  link.onCommand = [&](std::string_view cmd) {
    if (cmd == "a")
      return std::vector<std::string>{c.maxFreqReply};
    if (cmd == "t")
      return std::vector<std::string>{"180000000"};
    return std::vector<std::string>{};
  };
  IdentifyKiv(link, dev, c.version);

  EXPECT_EQ(dev.KivModel, c.model);
  EXPECT_EQ(dev.MaxFundFreq, c.limits.fund);
  EXPECT_EQ(dev.MaxSweepFreq, c.limits.sweep);
  EXPECT_EQ(dev.CalPoints, c.limits.calPoints);
  EXPECT_EQ(dev.VNAMaxFreqHz, c.limits.vnaMax);
  EXPECT_EQ(dev.VNAMinFreqHz, 1000000);
  EXPECT_EQ(dev.HasVNA, c.hasVNA);
  // Checking the sent list catches both a missing query and an extra one, such as asking "t" on an
  // edition that should ask "a".
  EXPECT_EQ(link.sent, c.sent);
}

// Only a bare "2." followed by a nonzero build number ("2.05") queries "a"; "2.x", "2.00", "v2.05"
// and "2." keep the old limits. A "0" reply zeroes every limit, and so do replies that do not
// parse or are negative.
INSTANTIATE_TEST_SUITE_P(
    Versions, KivIdentify,
    ::testing::Values(IdCase{"QuenOldFirmware", "Kiv Quen 1.4", 1, kBefore, false, {}, kReplyA},
                      IdCase{"QuenNewFirmware", "Kiv Quen 2.1", 1, kFromA, false, {"a"}, kReplyA},
                      IdCase{"MorvOldFirmware", "Morv 1.0", 0, kBefore, false, {}, kReplyA},
                      IdCase{"MorvNewFirmware", "Morv 2.2", 0, kFromA, false, {"a"}, kReplyA},
                      IdCase{"XaltOldFirmware", "Xalt 1.1", 2, kBefore, false, {}, kReplyA},
                      IdCase{"XaltNewFirmwareAsksT", "Xalt 2.0", 2, kFromT, false, {"t"}, kReplyA},
                      IdCase{"QuenWinsOverXalt", "Quen Xalt 2.0", 1, kFromA, false, {"a"}, kReplyA},
                      IdCase{"TwibFixedLimits", "Twib 2.0", 4, kTwib, false, {}, kReplyA},
                      IdCase{"Bare2WithBuildNumber", "2.05", 3, kFromANoVNA, false, {"a"}, kReplyA},
                      IdCase{"Bare2WithLetter", "2.x", 3, kBefore, false, {}, kReplyA},
                      IdCase{"Bare2BuildZero", "2.00", 3, kBefore, false, {}, kReplyA},
                      IdCase{"Bare2TextBefore", "v2.05", 3, kBefore, false, {}, kReplyA},
                      IdCase{"Bare2Alone", "2.", 3, kBefore, false, {}, kReplyA},
                      IdCase{"TokensAreCaseSensitive", "quen 2.1", 3, kBefore, false, {}, kReplyA},
                      IdCase{"V3WithVNA", "3.1 VNA", 3, kFromA, true, {"a"}, kReplyA},
                      IdCase{"V3WithoutVNA", "3.1", 3, kFromA, false, {"a"}, kReplyA},
                      IdCase{"Unknown", "hello", 0, kBefore, false, {}, kReplyA},
                      IdCase{"Empty", "", 0, kBefore, false, {}, kReplyA},
                      IdCase{"ZeroReplyZeroLimits", "3.1 VNA", 3, kZero, true, {"a"}, "0"},
                      IdCase{"JunkReplyZeroLimits", "3.1", 3, kZero, false, {"a"}, "fast"},
                      IdCase{"NegativeReplyZeroLimits", "3.1", 3, kZero, false, {"a"}, "-5"},
                      IdCase{"HugeReplyCeilingHeld",
                             "3.1",
                             3,
                             {900000000, 2147483647, 2147, 900000000},
                             false,
                             {"a"},
                             "900000000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KivIdentify, MissingLimitReplyFails) {
  TKivDevice dev;
  FakeLink link;
  // The "a" query made for a "3.1" version gets no line from the unscripted link, and the failure
  // surfaces as a TimeoutError rather than default limits.
  EXPECT_THROW(IdentifyKiv(link, dev, "3.1"), TimeoutError);
}

// ---- Readings -------------------------------------------------------------------------------

struct ReadingCase {
  int model;
  std::string line;
  int32_t raw;
};
void PrintTo(const ReadingCase& c, std::ostream* os) {
  *os << "model " << c.model << " \"" << c.line << "\"";
}

class KivReading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(KivReading, RawValue) {
  TKivDevice dev;
  // KivModel is a uint8_t, so the int model from the case is narrowed explicitly.
  dev.KivModel = static_cast<uint8_t>(GetParam().model);
  EXPECT_EQ(KivParseReading(dev, GetParam().line), GetParam().raw);
}

// Models 0 to 3 accept only whole integers, and anything else gives 0. The model 4 values fit
// round-half-to-even of sqrt(value) × 1000, capped at the int32 maximum: 4.0 gives 2 × 1000 =
// 2000, 0.25 gives 500, 0.00000625 gives 2.5 and so 2, and 1E30 caps. Negative input and NAN give
// 0.
INSTANTIATE_TEST_SUITE_P(Lines, KivReading,
                         ::testing::Values(ReadingCase{0, "123", 123}, ReadingCase{3, "-5", -5},
                                           ReadingCase{1, "12.5", 0}, ReadingCase{2, "abc", 0},
                                           ReadingCase{3, "", 0}, ReadingCase{3, "4.0", 0},
                                           ReadingCase{4, "4.0", 2000}, ReadingCase{4, "0.25", 500},
                                           ReadingCase{4, "4", 2000},
                                           ReadingCase{4, "0.00000625", 2}, // 2.5 -> even neighbour
                                           ReadingCase{4, "0.00001225", 4}, // 3.5 -> even neighbour
                                           ReadingCase{4, "abc", 0}, ReadingCase{4, "", 0},
                                           ReadingCase{4, "-1", 0}, ReadingCase{4, "NAN", 0},
                                           ReadingCase{4, "1E30", 2147483647}));

} // namespace
} // namespace rf
