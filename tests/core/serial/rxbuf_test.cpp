/*
 * Tests TRxBuf, which takes raw serial bytes through OnRxBuf and hands out CR-terminated lines,
 * either without waiting through ReadLine or by waiting through GetLine with a time-out and an
 * optional pump callback. The splitting cases fix the rules: a CR ends a line, the LF after it is
 * dropped only when the next line is taken, and any other LF stays inside a line. The waiting
 * cases cover time-outs, port errors, aborts and their effect on lines already received. The
 * overflow cases check that a run longer than kMaxBytesWithoutCR without a CR turns into one error
 * at its place in the line order. Threaded cases feed from one thread while another waits, relying
 * on TRxBuf's own locking.
 */
#include "serial/rxbuf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"

namespace rf {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Stands in for the port delivering one block; the size goes through int because OnRxBuf takes an
// int count.
void Feed(TRxBuf& rx, const std::string& bytes) {
  rx.OnRxBuf(bytes.data(), static_cast<int>(bytes.size()));
}

// Takes lines until ReadLine reports false, so the buffer keeps only the bytes after the last CR.
std::vector<std::string> DrainLines(TRxBuf& rx) {
  std::vector<std::string> lines;
  std::string line;
  while (rx.ReadLine(line))
    lines.push_back(line);
  return lines;
}

long long MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// ---- Line splitting -------------------------------------------------------------------------

struct Step {
  std::string block;
  int crIdxAfterBlock;            // before any line is taken
  std::vector<std::string> lines; // what ReadLine hands out after the block
};
// One named sequence of blocks fed to a single buffer; pendingAtEnd is what Pending returns after
// the last step.
struct SplitCase {
  const char* name;
  std::vector<Step> steps;
  std::string pendingAtEnd;
};
// Lets gtest print the case name instead of dumping the raw bytes when a case fails.
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

class RxBufSplit : public ::testing::TestWithParam<SplitCase> {};

// CRIdx is checked before draining: it is the 1-based position of the first CR, -1 when bytes are
// held but none is a CR, and 0 on an empty buffer.
TEST_P(RxBufSplit, HandsOutLinesAndKeepsTheRest) {
  TRxBuf rx;
  for (const Step& s : GetParam().steps) {
    Feed(rx, s.block);
    EXPECT_EQ(rx.CRIdx(), s.crIdxAfterBlock) << "after block \"" << s.block << "\"";
    EXPECT_EQ(DrainLines(rx), s.lines) << "after block \"" << s.block << "\"";
  }
  EXPECT_EQ(rx.Pending(), GetParam().pendingAtEnd);
}

// TwoBlocks traced: "12" has no CR, so CRIdx is -1; "34\r" makes "1234\r" with the CR at 1-based
// position 5. CrLfLeavesLoneLf: the first CR gives "", the LF after it is dropped when "5" is
// taken, and the final LF stays pending.
INSTANTIATE_TEST_SUITE_P(
    Cases, RxBufSplit,
    ::testing::Values(
        SplitCase{"TwoBlocks", {{"12", -1, {}}, {"34\r", 5, {"1234"}}}, ""},
        SplitCase{"CrLfLeavesLoneLf", {{"\r\n5\r\n", 1, {"", "5"}}}, "\n"},
        SplitCase{"LoneLfDroppedAtNextLine", {{"\r\n5\r\n", 1, {"", "5"}}, {"6\r", 3, {"6"}}}, ""},
        SplitCase{"OnlyOneLeadingLfDropped", {{"\n\n7\r", 4, {"\n7"}}}, ""},
        SplitCase{"LfIsNoLineEnd", {{"7\n", -1, {}}, {"8\r", 4, {"7\n8"}}}, ""},
        SplitCase{"LfBeforeCrStaysInLine", {{"7\n\r", 3, {"7\n"}}}, ""},
        SplitCase{"NoCrLeavesBufferUnchanged", {{"abc", -1, {}}}, "abc"},
        SplitCase{"EmptyBlockChangesNothing", {{"", 0, {}}}, ""},
        SplitCase{"SeveralLinesInOneBlock", {{"1\r\n22\r\n333", 2, {"1", "22"}}}, "\n333"},
        SplitCase{
            "PartialTailCompletedLater", {{"1\r\n2", 2, {"1"}}, {"3\r\n4\r", 4, {"23", "4"}}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A negative count is treated as no bytes, leaving the empty-buffer state with CRIdx 0.
TEST(RxBuf, NegativeCountChangesNothing) {
  TRxBuf rx;
  rx.OnRxBuf("1\r", -2);
  EXPECT_EQ(rx.CRIdx(), 0);
  EXPECT_EQ(rx.PendingSize(), 0u);
}

// ClearBuffers drops both the two complete lines and the partial "part"; bytes fed afterwards
// start a fresh line.
TEST(RxBuf, ClearBuffersDropsPendingBytesAndLines) {
  TRxBuf rx;
  Feed(rx, "late\r\nreply\r\npart");
  rx.ClearBuffers();
  std::string line;
  EXPECT_FALSE(rx.ReadLine(line));
  EXPECT_EQ(rx.PendingSize(), 0u);
  Feed(rx, "ok\r");
  ASSERT_TRUE(rx.ReadLine(line));
  EXPECT_EQ(line, "ok");
}

// Every split of a reply into two blocks must give the same lines.
TEST(RxBuf, TwoBlocksSplitAtEveryPosition) {
  // Splitting at every k from 0 to the full size includes an empty first and an empty second
  // block. The third line shows one LF dropped and the second kept: "\n\n-45\r" becomes "\n-45".
  // The trailing LF always stays pending because nothing follows it.
  const std::string reply = "\r\n123\r\n\n-45\r\n6\n7\r\n";
  const std::vector<std::string> expected = {"", "123", "\n-45", "6\n7"};
  for (std::size_t k = 0; k <= reply.size(); ++k) {
    TRxBuf rx;
    Feed(rx, reply.substr(0, k));
    std::vector<std::string> got = DrainLines(rx);
    Feed(rx, reply.substr(k));
    for (auto& l : DrainLines(rx))
      got.push_back(l);
    EXPECT_EQ(got, expected) << "split at " << k;
    EXPECT_EQ(rx.Pending(), "\n") << "split at " << k;
  }
}

// A port thread delivering blocks of any size while a reader thread waits for lines: every line
// arrives intact and in order.
class RxBufThreads : public ::testing::TestWithParam<int> {};

TEST_P(RxBufThreads, ReaderGetsEveryLineInOrder) {
  // The formula only makes the 3000 lines differ from each other, so a lost or repeated line shows
  // up as a mismatch.
  const int kLines = 3000;
  std::string stream;
  for (int i = 0; i < kLines; ++i)
    stream += std::to_string(i * 7919 % 100003) + "\r\n";
  // Block size 1 splits every CR from its LF, and 4096 puts many lines in one call.
  const auto block = static_cast<std::size_t>(GetParam());

  TRxBuf rx;
  std::vector<std::string> got;
  // An error ends the loop and is stored as an entry, so the size check can print it through
  // got.back().
  std::thread reader([&] {
    try {
      for (int i = 0; i < kLines; ++i)
        got.push_back(rx.GetLine(5000));
    } catch (const std::exception& e) {
      got.push_back(std::string("error: ") + e.what());
    }
  });
  std::thread writer([&] {
    // Yields about once per 1024 bytes, and on every block when blocks are larger, so the reader
    // gets to run while data is still arriving.
    for (std::size_t pos = 0; pos < stream.size(); pos += block) {
      std::size_t n = std::min(block, stream.size() - pos);
      rx.OnRxBuf(stream.data() + pos, static_cast<int>(n));
      if (pos % 1024 < block)
        std::this_thread::yield();
    }
  });
  // got is written only by the reader, so both threads must be joined before it is read.
  writer.join();
  reader.join();

  ASSERT_EQ(got.size(), static_cast<std::size_t>(kLines)) << got.back();
  for (int i = 0; i < kLines; ++i)
    ASSERT_EQ(got[i], std::to_string(i * 7919 % 100003)) << "line " << i;
  EXPECT_EQ(rx.Pending(), "\n");
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, RxBufThreads, ::testing::Values(1, 2, 3, 5, 7, 13, 64, 4096));

// ---- Waiting --------------------------------------------------------------------------------

TEST(RxBufWait, TimesOutNotBeforeTheLimitAndKeepsPartialBytes) {
  TRxBuf rx;
  Feed(rx, "12");
  auto t0 = Clock::now();
  try {
    // Only "12" without a CR is buffered, so the wait must run out the whole 200 ms.
    rx.GetLine(200);
    FAIL() << "no time-out";
  } catch (const TimeoutError& e) {
    EXPECT_STREQ(e.what(), "Timeout while reading com port");
  }
  EXPECT_GE(MsSince(t0), 200);
  EXPECT_LT(MsSince(t0), 3000);
  // The time-out keeps the partial bytes for a later line.
  EXPECT_EQ(rx.Pending(), "12");
}

TEST(RxBufWait, DefaultTimeOutIsFiveSeconds) {
  TRxBuf rx;
  auto t0 = Clock::now();
  // Without an argument GetLine waits 5000 ms.
  EXPECT_THROW(rx.GetLine(), TimeoutError);
  EXPECT_GE(MsSince(t0), 5000);
}

TEST(RxBufWait, PumpRunsDuringTheWaitAndMayDeliverTheLine) {
  TRxBuf rx;
  int pumps = 0;
  // The pump stands for the GUI event loop; here it is also the port delivering a block, which
  // only works if the wait does not hold the lock while pumping.
  auto pump = [&] {
    if (++pumps == 5)
      Feed(rx, "42\r");
  };
  // The third argument is the slice length in milliseconds between pump calls; the line appears
  // only on the fifth pump, so the wait must keep checking for lines between pumps.
  EXPECT_EQ(rx.GetLine(2000, pump, 5), "42");
  EXPECT_GE(pumps, 5);
}

TEST(RxBufWait, PumpKeepsRunningWhileLinesArriveBackToBack) {
  TRxBuf rx;
  int pumps = 0;
  std::string many;
  for (int i = 0; i < 2000; ++i)
    many += "1\r";
  Feed(rx, many);
  auto t0 = Clock::now();
  for (int i = 0; i < 2000; ++i) {
    rx.GetLine(
        1000, [&] { ++pumps; }, 1);
    if (i % 100 == 0)
      std::this_thread::sleep_for(1ms);
  }
  // At least one pump per slice that passed (the sleeps alone make 20 of them).
  EXPECT_GE(pumps, 10);
  // With 1 ms slices the pump runs at most about once per elapsed millisecond (2 of slack), so
  // returning lines back to back does not pump on every call.
  EXPECT_LE(pumps, MsSince(t0) + 2);
}

TEST(RxBufWait, PumpedWaitStillTimesOut) {
  TRxBuf rx;
  int pumps = 0;
  auto t0 = Clock::now();
  EXPECT_THROW(rx.GetLine(
                   200, [&] { ++pumps; }, 10),
               TimeoutError);
  EXPECT_GE(MsSince(t0), 200);
  // Slices of 10 ms: about 20 pumps, not a busy loop.
  EXPECT_GE(pumps, 5);
  // 200 ms in 10 ms slices gives about 20 pumps; the bounds allow for scheduling jitter.
  EXPECT_LE(pumps, 60);
}

// Starts a wait on another thread, lets it block, then runs `interrupt`; returns the error text
// and how long the wait lasted after the interrupt.
struct WaitOutcome {
  std::string error;
  bool fatal = false;
  // Stays -1 until the reader has measured.
  long long msAfterInterrupt = -1;
};

// The reader blocks in a 10 s wait while the caller sleeps 100 ms, records interruptedAt, sets the
// flag and only then interrupts. The reader spins on the atomic flag before reading interruptedAt,
// so it never reads the time before it has been written.
template <class Interrupt>
WaitOutcome InterruptBlockedWait(TRxBuf& rx, bool withPump, Interrupt interrupt) {
  WaitOutcome out;
  Clock::time_point interruptedAt;
  std::atomic<bool> interrupted{false};
  std::thread reader([&] {
    try {
      if (withPump)
        rx.GetLine(
            10000, [] {}, 10);
      else
        rx.GetLine(10000);
      out.error = "(no error)";
    } catch (const Error& e) {
      out.error = e.what();
      out.fatal = IsFatalLinkError(e);
    }
    while (!interrupted)
      std::this_thread::yield();
    out.msAfterInterrupt = MsSince(interruptedAt);
  });
  std::this_thread::sleep_for(100ms);
  interruptedAt = Clock::now();
  interrupted = true;
  interrupt();
  reader.join();
  return out;
}

class RxBufInterrupt : public ::testing::TestWithParam<bool> {};

TEST_P(RxBufInterrupt, PortErrorEndsBlockedWaitAtOnce) {
  TRxBuf rx;
  // The text given to SetPortError becomes the error message, and the error counts as fatal for
  // the link.
  auto out = InterruptBlockedWait(rx, GetParam(), [&] { rx.SetPortError("Device unplugged"); });
  EXPECT_EQ(out.error, "Device unplugged");
  EXPECT_TRUE(out.fatal);
  EXPECT_LT(out.msAfterInterrupt, 2000);
}

TEST_P(RxBufInterrupt, AbortEndsBlockedWaitAtOnce) {
  TRxBuf rx;
  auto out = InterruptBlockedWait(rx, GetParam(), [&] { rx.Abort(); });
  EXPECT_EQ(out.error, "Operation aborted");
  EXPECT_TRUE(out.fatal);
  EXPECT_LT(out.msAfterInterrupt, 2000);
}

INSTANTIATE_TEST_SUITE_P(PumpedOrBlocking, RxBufInterrupt, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pumped" : "Blocking"; });

// Both complete lines come out before the error. The error then repeats on every wait, each
// returning at once rather than after 5 s, until ClearPortError. The partial "part" survives the
// error and is finished by the later CR.
TEST(RxBufWait, PortErrorComesAfterTheLinesAlreadyReceivedAndHoldsUntilCleared) {
  TRxBuf rx;
  Feed(rx, "1\r2\rpart");
  rx.SetPortError("I/O error");
  auto t0 = Clock::now();
  EXPECT_EQ(rx.GetLine(5000), "1");
  EXPECT_EQ(rx.GetLine(5000), "2");
  EXPECT_THROW(rx.GetLine(5000), PortError);
  EXPECT_THROW(rx.GetLine(5000), PortError);
  EXPECT_LT(MsSince(t0), 2000);
  rx.ClearPortError();
  Feed(rx, "\r");
  EXPECT_EQ(rx.GetLine(100), "part");
}

// The abort wins over a line that is ready, but only once: the next wait gets "1", and the one
// after that times out.
TEST(RxBufWait, AbortBeforeTheWaitIsOneShot) {
  TRxBuf rx;
  Feed(rx, "1\r");
  rx.Abort();
  EXPECT_THROW(rx.GetLine(5000), AbortError);
  EXPECT_EQ(rx.GetLine(100), "1");
  EXPECT_THROW(rx.GetLine(50), TimeoutError);
}

// ClearBuffers also resets a pending abort, so the next wait returns the fed line.
TEST(RxBufWait, ClearBuffersForgetsAPendingAbort) {
  TRxBuf rx;
  rx.Abort();
  rx.ClearBuffers();
  Feed(rx, "ok\r");
  EXPECT_EQ(rx.GetLine(100), "ok");
}

// ---- Overflow -------------------------------------------------------------------------------

// What a reader gets from successive waits: the line, or "!" and the error text.
std::vector<std::string> WaitResults(TRxBuf& rx, int waits) {
  std::vector<std::string> out;
  for (int i = 0; i < waits; ++i) {
    try {
      out.push_back(rx.GetLine(50));
    } catch (const Error& e) {
      out.push_back(std::string("!") + e.what());
    }
  }
  return out;
}

// An overlong line between good ones, delivered in blocks of the given size: the good lines
// come out in order and the overlong one becomes a single overflow error at its place, however
// the bytes were split.
class RxBufOverflow : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RxBufOverflow, OverlongLineBecomesOneErrorInPlace) {
  const std::size_t block = GetParam();
  std::string stream =
      "before\r\n" + std::string(TRxBuf::kMaxBytesWithoutCR + 10, 'x') + "\r\nafter\r\n";
  TRxBuf rx;
  for (std::size_t pos = 0; pos < stream.size(); pos += block)
    rx.OnRxBuf(stream.data() + pos, static_cast<int>(std::min(block, stream.size() - pos)));

  // The final time-out proves nothing else was left behind by the overlong line.
  EXPECT_EQ(WaitResults(rx, 4),
            (std::vector<std::string>{"before", "!Receive buffer overflow", "after",
                                      "!Timeout while reading com port"}));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, RxBufOverflow,
                         ::testing::Values(std::size_t{4096}, std::size_t{100000},
                                           std::size_t{4u << 20}));

TEST(RxBufOverflow, IsAnOrdinaryError) {
  TRxBuf rx;
  // One byte beyond the limit with no CR is enough to trigger the overflow.
  Feed(rx, std::string(TRxBuf::kMaxBytesWithoutCR + 1, 'x'));
  try {
    rx.GetLine(50);
    FAIL() << "no overflow reported";
  } catch (const Error& e) {
    EXPECT_FALSE(IsFatalLinkError(e)); // a sweep skips the line and goes on
  }
}

// The junk is fed in 4096-byte blocks until more than kMaxBytesWithoutCR bytes have gone in.
// PendingSize 0 shows that the overflowing bytes are discarded rather than held. The CR that
// finally ends the junk yields the overflow error, followed by the good line.
TEST(RxBufOverflow, ReaderKeepingUpLosesNoGoodLine) {
  TRxBuf rx;
  Feed(rx, "before\r\n");
  EXPECT_EQ(rx.GetLine(100), "before");
  std::string junk(4096, 'x');
  for (std::size_t sent = 0; sent <= TRxBuf::kMaxBytesWithoutCR; sent += junk.size())
    Feed(rx, junk);
  EXPECT_EQ(rx.PendingSize(), 0u);
  Feed(rx, "tail of junk\r\nafter\r\n");
  EXPECT_EQ(WaitResults(rx, 2), (std::vector<std::string>{"!Receive buffer overflow", "after"}));
}

// ClearBuffers drops the overflow state as well as the bytes, so the next line comes out normally.
TEST(RxBufOverflow, ClearBuffersForgetsTheOverflow) {
  TRxBuf rx;
  std::string junk(TRxBuf::kMaxBytesWithoutCR + 1, 'x');
  Feed(rx, junk);
  rx.ClearBuffers();
  Feed(rx, "fresh\r");
  EXPECT_EQ(rx.GetLine(100), "fresh");
}

// The limit is inclusive: exactly kMaxBytesWithoutCR bytes followed by a CR still form a line.
TEST(RxBufOverflow, LineAtTheLimitIsKept) {
  TRxBuf rx;
  std::string line(TRxBuf::kMaxBytesWithoutCR, 'y');
  Feed(rx, line);
  Feed(rx, "\r");
  EXPECT_EQ(rx.GetLine(100), line);
}

} // namespace
} // namespace rf
