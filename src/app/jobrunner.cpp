/*
 * Runs device jobs one at a time on a worker thread, while the owning thread queues them and hears
 * their outcomes. Start and NextRound feed Enqueue, which counts the job as pending and wakes
 * WorkerLoop. The worker takes items from the mutex-guarded deque, runs each with a TJobContext,
 * and posts the start, progress and completion back through posted_, so Finished, the done
 * callbacks and the busy updates run on the owner's thread. Abort and the destructor reach a
 * running job through cancel_ and link_.Abort(). In a repeat run, each round's done callback calls
 * NextRound until a stop, an empty job or a failure.
 */
#include "jobrunner.h"

#include <QMetaObject>
#include <chrono>

#include "base/errors.h"

namespace rf {

void TJobContext::Progress(const std::string& text, double fraction) {
  runner_.PostProgress(text, fraction);
}

TJobRunner::TJobRunner(ILineLink& link, QObject* parent) : QObject(parent), link_(link) {
  // The thread starts in the body, after every member is initialised, because WorkerLoop uses m_,
  // cv_ and queue_ at once.
  worker_ = std::thread([this] { WorkerLoop(); });
}

TJobRunner::~TJobRunner() {
  {
    std::lock_guard lock(m_);
    quit_ = true;
    // Clearing the queue under the lock means dropped items never reach Finished.
    queue_.clear();
  }
  cv_.notify_all();
  cancel_.Request();
  // A job may be reading out the rest of a sweep after the abort: abort those waits too until
  // the worker has ended.
  std::unique_lock lock(m_);
  // Abort is repeated without m_ held, every 20 ms at most, because the job may begin a new wait
  // after an earlier abort.
  while (!workerEnded_) {
    lock.unlock();
    link_.Abort();
    lock.lock();
    cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return workerEnded_; });
  }
  lock.unlock();
  worker_.join();
}

void TJobRunner::Start(const QString& name, TJob job, TJobDone done, QObject* context) {
  Item item;
  item.name = name;
  item.job = std::move(job);
  item.done = std::move(done);
  item.context = context;
  item.hasContext = context != nullptr;
  Enqueue(std::move(item));
}

void TJobRunner::Enqueue(Item item) {
  // pending_ and busy change on the calling thread before the item becomes visible to the worker.
  ++pending_;
  SetBusy(true);
  {
    std::lock_guard lock(m_);
    queue_.push_back(std::move(item));
  }
  cv_.notify_all();
}

void TJobRunner::WorkerLoop() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(m_);
      cv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      // quit_ is tested before taking an item, so a destructor's request wins over queued work.
      if (quit_)
        break;
      item = std::move(queue_.front());
      queue_.pop_front();
      // Under the lock, so that an Abort either sees this job running or none at all.
      cancel_.Reset();
      current_ = item.name;
      progressText_.clear();
      progressFraction_ = -1;
      running_ = true;
    }
    PostToOwner([this, name = item.name] { emit JobStarted(name); });
    TJobResult result;
    try {
      TJobContext ctx(link_, cancel_, *this);
      item.job(ctx);
      result.ok = true;
    } catch (const AbortError& e) {
      result.aborted = true;
      result.error = QString::fromStdString(e.what());
    } catch (const std::exception& e) {
      result.error = QString::fromStdString(e.what());
    } catch (...) {
      result.error = QStringLiteral("Unknown error");
    }
    {
      std::lock_guard lock(m_);
      running_ = false;
      current_.clear();
    }
    // The posted lambda then copies a pointer, not the job and its callbacks.
    auto shared = std::make_shared<Item>(std::move(item));
    // With a wake-up of its own: the completion must not overtake what the job posted to the
    // same thread before it ended (the graph's last batch of points).
    PostToOwner([this, shared, result] { Finished(std::move(*shared), result); }, true);
  }
  std::lock_guard lock(m_);
  workerEnded_ = true;
  cv_.notify_all();
}

// JobFinished is emitted for every job, JobFailed only for a failure that is not an abort. Busy is
// recomputed after done, because a repeat round's done enqueues the next round first; pending_
// rises again and busy stays true.
void TJobRunner::Finished(Item item, TJobResult result) {
  --pending_;
  emit JobFinished(item.name, result);
  if (!result.ok && !result.aborted)
    emit JobFailed(item.name, result.error);
  if (item.done && (!item.hasContext || item.context))
    item.done(result);
  SetBusy(pending_ > 0 || repeat_ != nullptr);
}

void TJobRunner::Abort() {
  std::lock_guard lock(m_);
  // Only a running job is cancelled. Between jobs the call does nothing, so the next queued job is
  // not hit.
  if (!running_)
    return;
  cancel_.Request();
  link_.Abort();
}

QString TJobRunner::Current() const {
  std::lock_guard lock(m_);
  return current_;
}

QString TJobRunner::ProgressText() const {
  std::lock_guard lock(m_);
  return progressText_;
}

double TJobRunner::ProgressFraction() const {
  std::lock_guard lock(m_);
  return progressFraction_;
}

// Only one posted call is outstanding at a time. If three reports come before the owner runs it,
// the first one posts and the next two only overwrite the values; the call then emits the third
// report once.
void TJobRunner::PostProgress(const std::string& text, double fraction) {
  {
    std::lock_guard lock(m_);
    progressText_ = QString::fromStdString(text);
    progressFraction_ = fraction;
    if (progressPosted_)
      return; // the posted call will carry the latest values
    progressPosted_ = true;
  }
  PostToOwner([this] {
    QString text;
    double fraction;
    {
      std::lock_guard lock(m_);
      progressPosted_ = false;
      text = progressText_;
      fraction = progressFraction_;
    }
    emit ProgressChanged(text, fraction);
  });
}

void TJobRunner::PostToOwner(std::function<void()> task, bool ownWakeUp) {
  // RunPosted is queued only when Push reports that a wake-up is needed.
  if (posted_.Push(std::move(task), ownWakeUp))
    QMetaObject::invokeMethod(this, "RunPosted", Qt::QueuedConnection);
}

void TJobRunner::RunPosted() {
  posted_.RunWoken();
}

void TJobRunner::SetBusy(bool busy) {
  if (busy == busy_)
    return;
  busy_ = busy;
  emit BusyChanged(busy);
}

// ---- Repeat runs ------------------------------------------------------------------------------

void TJobRunner::StartRepeat(const QString& name, std::function<TJob()> next, TJobDone done,
                             QObject* context) {
  // A second start while a run exists is ignored.
  if (repeat_)
    return;
  repeat_ = std::make_unique<Repeat>();
  repeat_->name = name;
  repeat_->next = std::move(next);
  repeat_->done = std::move(done);
  repeat_->context = context;
  repeat_->hasContext = context != nullptr;
  rounds_ = 0;
  SetBusy(true);
  NextRound();
}

void TJobRunner::NextRound() {
  if (!repeat_)
    return;
  // The stop is tested before the pause, so a stopped run ends even while paused. A paused run
  // sets roundWaiting_ for SetPaused(false) or StopRepeat.
  if (repeat_->stop) {
    EndRepeat({true, false, {}});
    return;
  }
  if (paused_) {
    roundWaiting_ = true;
    return;
  }
  TJob job;
  try {
    job = repeat_->next();
  } catch (const std::exception& e) {
    EndRepeat({false, false, QString::fromStdString(e.what())});
    return;
  }
  if (!job) {
    EndRepeat({true, false, {}});
    return;
  }
  Item item;
  item.name = repeat_->name;
  item.job = std::move(job);
  // A successful round is counted and the next one is prepared. An abort after StopRepeat ends the
  // run as ok; any other failure or abort ends it with that result.
  item.done = [this](const TJobResult& r) {
    if (!repeat_)
      return;
    if (r.ok) {
      ++rounds_;
      NextRound();
    } else if (r.aborted && repeat_->stop) {
      EndRepeat({true, false, {}});
    } else {
      EndRepeat(r);
    }
  };
  Enqueue(std::move(item));
}

void TJobRunner::EndRepeat(const TJobResult& result) {
  // repeat_ is emptied before done runs, so Repeating() is already false inside it.
  std::unique_ptr<Repeat> r = std::move(repeat_);
  roundWaiting_ = false;
  if (r && r->done && (!r->hasContext || r->context))
    r->done(result);
  SetBusy(pending_ > 0 || repeat_ != nullptr);
}

void TJobRunner::StopRepeat() {
  if (!repeat_)
    return;
  repeat_->stop = true;
  // A held round has no running job, so the run ends here. Otherwise the running round is aborted
  // and its done callback ends the run. A round that is queued but not yet running finishes, and
  // NextRound then sees the stop.
  if (roundWaiting_) {
    roundWaiting_ = false;
    EndRepeat({true, false, {}});
  } else {
    Abort();
  }
}

void TJobRunner::SetPaused(bool paused) {
  paused_ = paused;
  if (!paused && roundWaiting_) {
    roundWaiting_ = false;
    NextRound();
  }
}

} // namespace rf
