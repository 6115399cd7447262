#pragma once
// Tasks handed from any thread to one consuming thread, in order, under a lock of our own. The
// consumer is woken by whatever its thread waits on (a queued call, a condition variable);
// because the tasks themselves cross under this lock, every ordering between the threads is one
// that the thread sanitizer can see, also where the wake-up goes through a library that is not
// built with it.

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace rf {

class TTaskQueue {
public:
  // Any thread. Returns true when the consumer needs a wake-up: the queue was empty and no
  // RunAll is under way (which would reach this task by itself).
  bool Push(std::function<void()> task) {
    std::lock_guard lock(m_);
    tasks_.push_back(std::move(task));
    return tasks_.size() == 1 && !running_;
  }

  // Consumer thread: runs the queued tasks, oldest first, until the queue is empty (tasks
  // pushed meanwhile included). A task may push further tasks. An exception from a task ends
  // the run and leaves the rest queued for the next RunAll.
  void RunAll() {
    std::unique_lock lock(m_);
    running_ = true;
    while (!tasks_.empty()) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        lock.lock();
        running_ = false;
        throw;
      }
      lock.lock();
    }
    running_ = false;
  }

private:
  std::mutex m_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false; // a RunAll is under way
};

} // namespace rf
