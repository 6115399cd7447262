// The task queue between threads: order, wake-ups only when the consumer needs one, and tasks
// that cross from many threads.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "serial/taskqueue.h"

namespace rf {
namespace {

TEST(TaskQueue, RunsInOrderAndAsksForAWakeUpOnlyWhenTheConsumerNeedsOne) {
  TTaskQueue q;
  std::string ran;
  EXPECT_TRUE(q.Push([&] { ran += 'a'; }));
  EXPECT_FALSE(q.Push([&] { ran += 'b'; })); // the wake-up for 'a' is still pending
  q.RunAll();
  EXPECT_EQ(ran, "ab");
  // A task that pushes another: this run reaches it, so no wake-up is asked for.
  bool wakeUp = true;
  EXPECT_TRUE(q.Push([&] { wakeUp = q.Push([&] { ran += 'd'; }); ran += 'c'; }));
  q.RunAll();
  EXPECT_EQ(ran, "abcd");
  EXPECT_FALSE(wakeUp);
  EXPECT_TRUE(q.Push([&] { ran += 'e'; })); // drained: the next task needs a wake-up again
  q.RunAll();
  EXPECT_EQ(ran, "abcde");
}

TEST(TaskQueue, AThrowingTaskLeavesTheRestQueued) {
  TTaskQueue q;
  std::string ran;
  q.Push([] { throw std::runtime_error("task failed"); });
  q.Push([&] { ran += 'b'; });
  EXPECT_THROW(q.RunAll(), std::runtime_error);
  EXPECT_EQ(ran, "");
  // 'b' still waits, and the failed run used up its wake-up: the next task asks for one, or
  // nobody would run either.
  EXPECT_TRUE(q.Push([&] { ran += 'c'; }));
  q.RunAll();
  EXPECT_EQ(ran, "bc");
}

// Producers on several threads, the consumer woken only through Push's answer: every task runs
// once and each producer's tasks keep their order (a lost wake-up would hang here).
TEST(TaskQueue, TasksFromManyThreadsAllRunInTheirProducersOrder) {
  constexpr int kProducers = 4, kTasks = 2000;
  TTaskQueue q;
  std::mutex m;
  std::condition_variable cv;
  int doorbells = 0;
  std::vector<std::vector<int>> seen(kProducers);
  std::atomic<int> done{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kTasks; ++i) {
        if (q.Push([&, p, i] {
              seen[p].push_back(i);
              ++done;
            })) {
          std::lock_guard lock(m);
          ++doorbells;
          cv.notify_one();
        }
      }
    });
  }
  while (done < kProducers * kTasks) {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return doorbells > 0; }))
        << done << " tasks ran";
    --doorbells;
    lock.unlock();
    q.RunAll();
  }
  for (std::thread& t : producers)
    t.join();
  for (const std::vector<int>& s : seen) {
    ASSERT_EQ(s.size(), size_t(kTasks));
    for (int i = 0; i < kTasks; ++i)
      ASSERT_EQ(s[i], i);
  }
}

TEST(TaskQueue, ATaskWithItsOwnWakeUpWaitsForThatWakeUp) {
  // Wake-ups handled in the order posted: c must not run on the wake-up posted for a and b,
  // which the consumer's thread handles before anything posted between the two wake-ups.
  TTaskQueue q;
  std::string ran;
  EXPECT_TRUE(q.Push([&] { ran += 'a'; }));
  EXPECT_FALSE(q.Push([&] { ran += 'b'; }));
  EXPECT_TRUE(q.Push([&] { ran += 'c'; }, true));
  q.RunWoken();
  EXPECT_EQ(ran, "ab");
  EXPECT_FALSE(q.Push([&] { ran += 'd'; })); // rides on the wake-up still pending for c
  q.RunWoken();
  EXPECT_EQ(ran, "abcd");
  EXPECT_TRUE(q.Push([&] { ran += 'e'; }));
  q.RunWoken();
  EXPECT_EQ(ran, "abcde");
}

} // namespace
} // namespace rf
