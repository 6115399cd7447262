// The serial link over a pseudo-terminal whose master side plays the device.

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "ptypair.h"
#include "seriallink.h"

namespace rf {
namespace {

using Clock = std::chrono::steady_clock;
using test::PtyPair;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

class SerialLinkPty : public ::testing::Test {
protected:
  void SetUp() override { link.OpenPort(QString::fromStdString(pty.SlavePath())); }

  PtyPair pty;
  SerialLink link;
};

TEST_F(SerialLinkPty, CommandsReachTheWireInOrderEachEndedByOneCR) {
  // Far more than a pseudo-terminal buffers: the device reads nothing until all are sent, so a
  // SendCommand that waited for the port would never return.
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string cmd = "f " + std::to_string(1000000 + i);
    link.SendCommand(cmd);
    expected += cmd + "\r";
  }
  EXPECT_EQ(pty.Read(expected.size(), 10000), expected);
  EXPECT_EQ(pty.Read(1, 100), "");
}

struct RxCase {
  const char* name;
  std::vector<std::string> blocks; // written one after the other by the device
  std::vector<std::string> lines;  // lines the link hands out
  std::string pending;             // bytes left afterwards
};
void PrintTo(const RxCase& c, std::ostream* os) {
  *os << c.name;
}

class SerialLinkRx : public SerialLinkPty, public ::testing::WithParamInterface<RxCase> {};

TEST_P(SerialLinkRx, ReceivedBytesBecomeLines) {
  const RxCase& c = GetParam();
  for (const std::string& block : c.blocks) {
    pty.Write(block);
    QCoreApplication::processEvents();
  }
  for (const std::string& line : c.lines)
    EXPECT_EQ(link.GetLine(), line);
  const auto t = Clock::now();
  while (link.RxBuf().Pending() != c.pending && MsSince(t) < 1000)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(link.RxBuf().Pending(), c.pending);
}

using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialLinkRx,
    ::testing::Values(RxCase{"SplitAcrossBlocks", {"12", "34\r"}, {"1234"}, ""},
                      RxCase{"CrLfEndings", {"\r\n5\r\n"}, {"", "5"}, "\n"},
                      RxCase{
                          "ZeroBytesDropped", {"1\0 2\r"s, "\0\0\0"s, "7\0\r"s}, {"1 2", "7"}, ""},
                      RxCase{"PartialLineStays", {"100 200 3\r400"}, {"100 200 3"}, "400"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialLinkPty, WaitOnTheGuiThreadRunsNoEvents) {
  // A window's handler must never run inside a wait: a timer of this thread stays pending.
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  pty.Write("pong\r");
  EXPECT_EQ(link.GetLine(), "pong");
  EXPECT_FALSE(fired);
  QCoreApplication::processEvents();
  EXPECT_TRUE(fired);
}

TEST_F(SerialLinkPty, WorkerThreadWaitNeedsNoGuiEvents) {
  std::string line;
  std::thread reader([&] { line = link.GetLine(); });
  pty.Write("42\r");
  reader.join(); // this thread runs no events meanwhile
  EXPECT_EQ(line, "42");
}

TEST_F(SerialLinkPty, SilentDeviceTimesOutAfterFiveSeconds) {
  pty.Write("partial");
  const auto t = Clock::now();
  try {
    link.GetLine();
    FAIL() << "no time-out";
  } catch (const TimeoutError& e) {
    EXPECT_STREQ(e.what(), "Timeout while reading com port");
  }
  const double ms = MsSince(t);
  EXPECT_GE(ms, kLineTimeoutMs);
  EXPECT_LT(ms, kLineTimeoutMs + 1500);
  EXPECT_EQ(link.RxBuf().Pending(), "partial"); // a time-out keeps what arrived
  EXPECT_TRUE(link.IsConnected());
}

// The ways a link goes away under a waiting reader; the wait must end at once, not time out.
enum class Loss { Unplugged, ClosedByProgram };

class SerialLinkLoss : public SerialLinkPty, public ::testing::WithParamInterface<Loss> {};

TEST_P(SerialLinkLoss, WaitOnWorkerThreadEndsAtOnceWithPortError) {
  std::string error;
  double waitedAfterLossMs = -1;
  Clock::time_point lostAt;
  std::atomic<bool> waiting{false};
  std::thread reader([&] {
    waiting = true;
    try {
      link.GetLine();
    } catch (const PortError& e) {
      error = e.what();
      waitedAfterLossMs = MsSince(lostAt);
    }
  });
  while (!waiting)
    std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  lostAt = Clock::now();
  if (GetParam() == Loss::Unplugged)
    pty.CloseMaster();
  else
    link.ClosePort();
  reader.join();
  EXPECT_FALSE(error.empty());
  EXPECT_GE(waitedAfterLossMs, 0);
  EXPECT_LT(waitedAfterLossMs, 1000);
  EXPECT_FALSE(link.IsConnected());
  EXPECT_THROW(link.SendCommand("w"), PortError);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialLinkLoss,
                         ::testing::Values(Loss::Unplugged, Loss::ClosedByProgram),
                         [](const auto& info) {
                           return info.param == Loss::Unplugged ? "Unplugged" : "ClosedByProgram";
                         });

TEST_F(SerialLinkPty, UnplugDuringAWaitGivesThePortsErrorText) {
  std::thread unplug([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pty.CloseMaster();
  });
  try {
    link.GetLine();
    ADD_FAILURE() << "no error";
  } catch (const PortError& e) {
    EXPECT_NE(std::string(e.what()).find(pty.SlavePath()), std::string::npos) << e.what();
  }
  unplug.join();
  EXPECT_FALSE(link.IsConnected());
  EXPECT_TRUE(link.IsOpen());
  link.ClosePort();
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(SerialLinkPty, AbortEndsTheWaitAndDrainDiscardsLateLines) {
  std::thread user([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    link.Abort();
  });
  EXPECT_THROW(link.GetLine(), AbortError);
  user.join();
  // The device goes on with the rest of its sweep after the user stopped reading.
  std::string late;
  for (int i = 0; i < 50; ++i)
    late += std::to_string(i) + "\r\n";
  pty.Write(late);
  EXPECT_EQ(link.Drain(200), 50);
  EXPECT_EQ(link.RxBuf().PendingSize(), 0u);
  link.SendCommand("w");
  EXPECT_EQ(pty.Read(2, 1000), "w\r");
  pty.Write("ident\r");
  EXPECT_EQ(link.GetLine(), "ident");
}

TEST_F(SerialLinkPty, GarbageNeverGrowsTheBuffer) {
  // Random bytes with the odd CR: whatever lines they make, nothing accumulates.
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1664525u + 1013904223u;
    noise += static_cast<char>(x >> 24);
  }
  pty.Write(noise + "\rend\r");
  int lines = 0;
  while (link.GetLine() != "end")
    ++lines;
  EXPECT_GT(lines, 0);
  EXPECT_EQ(link.RxBuf().PendingSize(), 0u);

  // A stuck line without CR beyond the limit: dropped up to its CR, and the wait says so once.
  pty.Write(std::string(TRxBuf::kMaxBytesWithoutCR + 500000, 'x') + "\rok\r");
  try {
    link.GetLine();
    FAIL() << "overflow not reported";
  } catch (const TimeoutError&) {
    FAIL() << "overflow not reported";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Receive buffer overflow");
  }
  EXPECT_LE(link.RxBuf().PendingSize(), TRxBuf::kMaxBytesWithoutCR);
  EXPECT_EQ(link.GetLine(), "ok");
  EXPECT_EQ(link.RxBuf().PendingSize(), 0u);
}

struct OpenErrorCase {
  const char* name;
  const char* portName;
  const char* portText; // the port's own error text, part of the message
};
void PrintTo(const OpenErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class SerialLinkOpenError : public ::testing::TestWithParam<OpenErrorCase> {};

TEST_P(SerialLinkOpenError, OpenFailsWithThePortsText) {
  SerialLink link;
  try {
    link.OpenPort(GetParam().portName);
    FAIL() << "opened";
  } catch (const PortError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(GetParam().portName), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().portText), std::string::npos) << message;
  }
  EXPECT_FALSE(link.IsConnected());
  EXPECT_FALSE(link.IsOpen());
  EXPECT_THROW(link.SendCommand("w"), PortError);
  EXPECT_THROW(link.GetLine(), PortError); // at once, no 5 s wait on a closed port
  link.ClosePort();                        // nothing to close: does nothing
  EXPECT_FALSE(link.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialLinkOpenError,
                         ::testing::Values(OpenErrorCase{"MissingDevice", "/dev/ttyNoSuchAdapter9",
                                                         "No such file or directory"},
                                           OpenErrorCase{"NotADevice", "/dev/null",
                                                         "Inappropriate ioctl"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialLinkPty, PortAlreadyInUseIsRefused) {
  SerialLink second;
  EXPECT_THROW(second.OpenPort(QString::fromStdString(pty.SlavePath())), PortError);
  // The first link is unharmed.
  pty.Write("still here\r");
  EXPECT_EQ(link.GetLine(), "still here");
}

TEST_F(SerialLinkPty, ReopeningStartsClean) {
  pty.Write("stale\rhalf");
  QCoreApplication::processEvents();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  link.ClosePort();
  link.ClosePort(); // a second close does nothing
  link.OpenPort(QString::fromStdString(pty.SlavePath()));
  EXPECT_TRUE(link.IsConnected());
  EXPECT_EQ(link.RxBuf().PendingSize(), 0u);
  pty.Write("fresh\r");
  EXPECT_EQ(link.GetLine(), "fresh");
}

} // namespace
} // namespace rf
