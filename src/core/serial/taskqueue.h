#pragma once
// Tasks handed from any thread to one consuming thread, in order, under a lock of our own. The
// consumer is woken by whatever its thread waits on (a queued call, a condition variable);
// because the tasks themselves cross under this lock, every ordering between the threads is one
// that the thread sanitizer can see, also where the wake-up goes through a library that is not
// built with it.
//
// Wake-ups can also keep their place among the consumer's other events: a task pushed with
// its own wake-up runs only when that wake-up is handled (RunWoken), never earlier on a
// wake-up posted before it. The job runner needs this so that a job's completion cannot
// overtake what the job itself posted to the same thread (the graph's last points).

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace rf {

class TTaskQueue {
public:
  // Any thread. Returns true when the caller must post a wake-up: always with ownWakeUp,
  // otherwise when no wake-up is pending and no RunAll is under way (which would reach this
  // task by itself).
  bool Push(std::function<void()> task, bool ownWakeUp = false) {
    std::lock_guard lock(m_);
    const bool wake = ownWakeUp || (posted_ == consumed_ && !runningAll_);
    if (wake)
      ++posted_;
    tasks_.push_back({posted_, std::move(task)});
    return wake;
  }

  // Consumer thread, once per wake-up: runs every queued task, oldest first, until the queue is
  // empty (tasks pushed meanwhile included). A task may push further tasks. An exception from a
  // task ends the run and leaves the rest queued for the next run.
  void RunAll() { Run(true); }

  // Consumer thread, once per wake-up, with wake-ups handled in the order they were posted:
  // runs the queued tasks that belong to this or an earlier wake-up.
  void RunWoken() { Run(false); }

private:
  struct Entry {
    uint64_t wake; // the wake-up that delivers it
    std::function<void()> task;
  };

  void Run(bool all) {
    std::unique_lock lock(m_);
    if (consumed_ < posted_)
      ++consumed_;
    runningAll_ = all;
    while (!tasks_.empty() && (all || tasks_.front().wake <= consumed_)) {
      std::function<void()> task = std::move(tasks_.front().task);
      tasks_.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        lock.lock();
        runningAll_ = false;
        throw;
      }
      lock.lock();
    }
    runningAll_ = false;
  }

  std::mutex m_;
  std::deque<Entry> tasks_;
  uint64_t posted_ = 0;   // wake-ups the producers were told to post
  uint64_t consumed_ = 0; // wake-ups the consumer has handled
  bool runningAll_ = false;
};

} // namespace rf
