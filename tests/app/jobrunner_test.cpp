// The job runner: one job at a time in order, aborts that end a wait at once, failures that
// do not stop the runner, repeat runs, and the busy state the windows' guards read.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/errors.h"
#include "jobrunner.h"
#include "serial/rxbuf.h"

using namespace rf;

namespace {

// A link whose replies the test feeds by hand; waits block like the serial link's.
class HandLink : public ILineLink {
public:
  void ClearBuffers() override { rx.ClearBuffers(); }
  // The lock is needed because jobs call SendCommand on the runner's thread while the test reads
  // Sent from its own.
  void SendCommand(std::string_view command) override {
    std::lock_guard lock(m);
    sent.emplace_back(command);
  }
  // GetLine blocks for up to kLineTimeoutMs. Tests that never feed a line rely on an abort to make
  // it return sooner.
  std::string GetLine() override { return rx.GetLine(kLineTimeoutMs); }
  bool IsConnected() const override { return true; }
  void Abort() override { rx.Abort(); }
  int Drain(int quietMs, int maxMs) override { return rx.Drain(quietMs, maxMs); }
  void Feed(const std::string& line) {
    // A carriage return is appended so the buffer receives a complete line, as if from the device.
    const std::string l = line + "\r";
    rx.OnRxBuf(l.data(), static_cast<int>(l.size()));
  }
  std::vector<std::string> Sent() {
    std::lock_guard lock(m);
    return sent;
  }
  TRxBuf rx;
  std::mutex m;
  std::vector<std::string> sent;
};

// Runs the event loop until `done` or `ms` passed; false on the time-out.
bool SpinUntil(const std::function<bool()>& done, int ms = 3000) {
  // Events are processed in 5 ms slices with 1 ms sleeps, so completions and signals queued by the
  // runner reach this thread.
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

} // namespace

// Five jobs are queued at once. `inside` counts bodies running together and `most` keeps its peak,
// so most == 1 shows no overlap and `order` shows first-in, first-out.
TEST(JobRunner, RunsOneJobAtATimeInOrder) {
  HandLink link;
  TJobRunner runner(link);
  std::atomic<int> inside{0}, most{0};
  std::vector<int> order;
  std::mutex om;
  int finished = 0;
  for (int k = 0; k < 5; ++k)
    runner.Start(
        "job",
        [&, k](TJobContext&) {
          most = std::max(most.load(), ++inside);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          {
            std::lock_guard lock(om);
            order.push_back(k);
          }
          --inside;
        },
        [&](const TJobResult& r) {
          EXPECT_TRUE(r.ok);
          ++finished;
        });
  // The runner is already busy right after Start, before any event has been processed.
  EXPECT_TRUE(runner.Busy());
  ASSERT_TRUE(SpinUntil([&] { return finished == 5; }));
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(runner.Busy());
}

TEST(JobRunner, AbortEndsAWaitForAReplyAtOnce) {
  HandLink link;
  TJobRunner runner(link);
  TJobResult result;
  bool done = false;
  std::atomic<bool> waiting{false};
  runner.Start(
      "wait",
      [&](TJobContext& ctx) {
        ctx.Link().ClearBuffers();
        ctx.Link().SendCommand("w");
        waiting = true;
        ctx.Link().GetLine(); // the device never answers
      },
      [&](const TJobResult& r) {
        result = r;
        done = true;
      });
  ASSERT_TRUE(SpinUntil([&] { return waiting.load(); }));
  // The 20 ms pause gives the job time to move from setting `waiting` into the blocking GetLine.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  QElapsedTimer t;
  t.start();
  runner.Abort();
  // Far inside the 5 s line time-out: the abort, not the time-out, ended the wait.
  ASSERT_TRUE(SpinUntil([&] { return done; }, 1000));
  // The elapsed time is compared with the line time-out itself; e.g. a 5000 ms time-out would fail
  // this check.
  EXPECT_LT(t.elapsed(), kLineTimeoutMs);
  EXPECT_TRUE(result.aborted);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Operation aborted");
}

TEST(JobRunner, AbortBetweenTwoCommandsIsNotLost) {
  // The link's own abort is forgotten by the next ClearBuffers; the runner's flag is not.
  HandLink link;
  TJobRunner runner(link);
  std::atomic<bool> go{false}, reachedSecond{false};
  TJobResult result;
  bool done = false;
  runner.Start(
      "two",
      [&](TJobContext& ctx) {
        // The job is held here until the test has called Abort, so the abort comes before the
        // job's next link call.
        while (!go)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ctx.Link().ClearBuffers(); // the abort came before this clear
        reachedSecond = true;
        ctx.Link().GetLine();
      },
      [&](const TJobResult& r) {
        result = r;
        done = true;
      });
  // Current reports the job's name once the runner has started it.
  ASSERT_TRUE(SpinUntil([&] { return runner.Current() == "two"; }));
  runner.Abort();
  go = true;
  ASSERT_TRUE(SpinUntil([&] { return done; }, 1000));
  EXPECT_TRUE(result.aborted);
  // The job must not pass the clear, so it was ended by the runner's own flag, not by a later
  // time-out.
  EXPECT_FALSE(reachedSecond.load());
}

TEST(JobRunner, FailingJobReportsItsTextAndTheNextJobRuns) {
  HandLink link;
  TJobRunner runner(link);
  QStringList failures;
  // JobFailed carries the error text separately from the done callback, and both are checked
  // below.
  QObject::connect(&runner, &TJobRunner::JobFailed,
                   [&](const QString&, const QString& text) { failures << text; });
  TJobResult first;
  bool secondRan = false, done = false;
  runner.Start(
      "timeout", [](TJobContext&) { throw TimeoutError(); },
      [&](const TJobResult& r) { first = r; });
  runner.Start(
      "next",
      [&](TJobContext& ctx) {
        ctx.Link().ClearBuffers();
        // The line is fed from the job's thread before GetLine, so it is already buffered when
        // read.
        link.Feed("42");
        secondRan = ctx.Link().GetLine() == "42";
      },
      [&](const TJobResult& r) { done = r.ok; });
  ASSERT_TRUE(SpinUntil([&] { return done; }));
  EXPECT_FALSE(first.ok);
  EXPECT_FALSE(first.aborted);
  EXPECT_EQ(first.error, "Timeout while reading com port");
  EXPECT_EQ(failures, QStringList{"Timeout while reading com port"});
  EXPECT_TRUE(secondRan);
}

TEST(JobRunner, ProgressReachesTheGuiThreadWithTheLatestValues) {
  HandLink link;
  TJobRunner runner(link);
  QString lastText;
  // The start value of -2 lies outside 0..1, so a fraction never delivered would be seen.
  double lastFraction = -2;
  int reports = 0;
  QObject::connect(&runner, &TJobRunner::ProgressChanged, [&](const QString& t, double f) {
    lastText = t;
    lastFraction = f;
    ++reports;
  });
  bool done = false;
  runner.Start(
      "progress",
      [](TJobContext& ctx) {
        for (int i = 1; i <= 10000; ++i)
          ctx.Progress("Point " + std::to_string(i), i / 10000.0);
      },
      [&](const TJobResult&) { done = true; });
  ASSERT_TRUE(SpinUntil([&] { return done && lastText == "Point 10000"; }));
  EXPECT_DOUBLE_EQ(lastFraction, 1.0);
  // Fewer deliveries than reports shows that progress updates are merged while still ending on the
  // latest text and fraction.
  EXPECT_LT(reports, 10000); // coalesced, not one queued call per report
}

TEST(JobRunner, DoneIsNotCalledWhenItsContextWasDestroyed) {
  HandLink link;
  TJobRunner runner(link);
  bool called = false, after = false;
  // The context is deleted while job "j" still sleeps. Job "k" finishing afterwards shows the
  // runner went on, and "j"'s done must have been dropped.
  auto* context = new QObject;
  runner.Start(
      "j", [](TJobContext&) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); },
      [&](const TJobResult&) { called = true; }, context);
  delete context;
  runner.Start("k", [](TJobContext&) {}, [&](const TJobResult&) { after = true; });
  ASSERT_TRUE(SpinUntil([&] { return after; }));
  EXPECT_FALSE(called);
}

TEST(JobRunner, RepeatRunsRoundsUntilStoppedAndHoldsThemWhilePaused) {
  HandLink link;
  TJobRunner runner(link);
  std::atomic<int> ran{0};
  int prepared = 0;
  TJobResult end;
  bool ended = false;
  runner.StartRepeat(
      "repeat",
      [&]() -> TJob {
        // Each round is prepared by calling this factory; `prepared` counts rounds made.
        ++prepared; // on this thread, between rounds
        return [&](TJobContext&) {
          ++ran;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
      },
      [&](const TJobResult& r) {
        end = r;
        ended = true;
      });
  EXPECT_TRUE(runner.Repeating());
  ASSERT_TRUE(SpinUntil([&] { return ran >= 3; }));
  runner.SetPaused(true);
  const int roundsAtPause = prepared;
  // This waits until a round is in progress or every round prepared so far has run.
  ASSERT_TRUE(SpinUntil([&] { return !runner.Current().isEmpty() || ran >= roundsAtPause; }));
  // A predicate that is never true just pumps events for 60 ms.
  SpinUntil([] { return false; }, 60);
  // While paused, at most one more round may be prepared, and the runner still counts as busy.
  EXPECT_LE(prepared, roundsAtPause + 1);
  EXPECT_TRUE(runner.Busy());
  runner.SetPaused(false);
  const int resumedAt = ran;
  ASSERT_TRUE(SpinUntil([&] { return ran >= resumedAt + 2; }));
  runner.StopRepeat();
  ASSERT_TRUE(SpinUntil([&] { return ended; }));
  EXPECT_TRUE(end.ok);
  EXPECT_FALSE(runner.Repeating());
  EXPECT_FALSE(runner.Busy());
}

// StopRepeat must end a round blocked in GetLine, and the repeat still ends with ok.
TEST(JobRunner, StopRepeatAbortsARoundWaitingForAReply) {
  HandLink link;
  TJobRunner runner(link);
  std::atomic<bool> waiting{false};
  bool ended = false;
  TJobResult end;
  runner.StartRepeat(
      "repeat",
      [&]() -> TJob {
        return [&](TJobContext& ctx) {
          waiting = true;
          ctx.Link().GetLine();
        };
      },
      [&](const TJobResult& r) {
        end = r;
        ended = true;
      });
  ASSERT_TRUE(SpinUntil([&] { return waiting.load(); }));
  runner.StopRepeat();
  ASSERT_TRUE(SpinUntil([&] { return ended; }, 1000));
  EXPECT_TRUE(end.ok); // a stop asked by the user is no failure
}

TEST(JobRunner, FailingRoundEndsTheRepeatWithItsText) {
  HandLink link;
  TJobRunner runner(link);
  int prepared = 0;
  bool ended = false;
  TJobResult end;
  runner.StartRepeat(
      "repeat",
      [&]() -> TJob {
        ++prepared;
        return [](TJobContext&) { throw PortError("Device unplugged"); };
      },
      [&](const TJobResult& r) {
        end = r;
        ended = true;
      });
  ASSERT_TRUE(SpinUntil([&] { return ended; }));
  // Only one round was prepared, so the failure ended the repeat instead of starting another
  // round.
  EXPECT_EQ(prepared, 1);
  EXPECT_FALSE(end.ok);
  EXPECT_EQ(end.error, "Device unplugged");
  EXPECT_FALSE(runner.Busy());
}

TEST(JobRunner, DestroyingTheRunnerEndsAJobWaitingForTheDevice) {
  HandLink link;
  std::atomic<bool> waiting{false};
  bool called = false;
  {
    // The runner is destroyed at the end of this block while its first job is still blocked and a
    // second job is queued.
    TJobRunner runner(link);
    runner.Start(
        "wait",
        [&](TJobContext& ctx) {
          waiting = true;
          ctx.Link().GetLine();
        },
        [&](const TJobResult&) { called = true; });
    runner.Start("queued", [](TJobContext&) { FAIL() << "a queued job ran after destruction"; });
    ASSERT_TRUE(SpinUntil([&] { return waiting.load(); }));
  }
  // Events are pumped after destruction so that any stray queued completion would be delivered and
  // caught.
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

TEST(JobRunner, CompletionComesAfterWhatTheJobPostedToTheSameThread) {
  // A sweep hands its last points to the graph by a queued call, then ends: its completion
  // (saving the tracks, the busy state the windows read) must see those points, also when a
  // wake-up of the runner posted earlier (the job's start) is still waiting in the queue.
  HandLink link;
  TJobRunner runner(link);
  QObject graph;
  bool pointsArrived = false, sawPoints = false, done = false;
  std::atomic<bool> jobEnded{false};
  runner.Start(
      "sweep",
      [&](TJobContext& ctx) {
        // Progress posts its wake-up to this thread before the job queues the graph call.
        ctx.Progress("sweeping", 0.5);
        QMetaObject::invokeMethod(&graph, [&] { pointsArrived = true; }, Qt::QueuedConnection);
        jobEnded = true;
      },
      [&](const TJobResult&) {
        sawPoints = pointsArrived;
        done = true;
      });
  // Nothing of this thread runs until the job has ended: every wake-up is still pending.
  while (!jobEnded)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(SpinUntil([&] { return done; }));
  EXPECT_TRUE(sawPoints);
}

int main(int argc, char** argv) {
  // A QCoreApplication must exist before the tests run, as the runner delivers results through the
  // event loop that SpinUntil drives.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
