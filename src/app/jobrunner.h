#pragma once
// The one door to the device. Every exchange with the instrument (a sweep, a calibration step,
// a reading, a generator change, an identification) is a job: a function over the line link
// that runs on the runner's own worker thread, one at a time, in the order started. The GUI
// thread never waits for the device: it starts jobs and hears about them through queued
// signals and completion callbacks, and it can abort the running job at any moment.
//
// Jobs reach the link only through the context's link, which turns an abort into AbortError
// at the next line wait (see TCancellableLink). A job reports progress through the context;
// the texts are coalesced so that a fast job cannot flood the GUI thread.
//
// A repeat run is a job that the runner starts again and again: before each round, a function
// on the GUI thread prepares the round (adds tracks, reads the window's choices) and returns
// the round's job; pausing holds the next round back.

#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "serial/cancel.h"
#include "serial/linelink.h"
#include "serial/taskqueue.h"

namespace rf {

// What a running job sees.
class TJobContext {
public:
  // The link, cancellable: after an abort the next wait throws AbortError.
  ILineLink& Link() { return link_; }
  const TCancel& Cancel() const { return cancel_; }
  bool Cancelled() const { return cancel_.Requested(); }
  void CheckCancel() const { cancel_.Check(); }
  // Reports progress: a text line and a fraction 0..1 (below 0: unknown, the bar moves).
  void Progress(const std::string& text, double fraction = -1);

private:
  friend class TJobRunner;
  TJobContext(ILineLink& link, const TCancel& cancel, class TJobRunner& runner)
      : link_(link, cancel), cancel_(cancel), runner_(runner) {}
  TCancellableLink link_;
  const TCancel& cancel_;
  TJobRunner& runner_;
};

using TJob = std::function<void(TJobContext&)>;

// How a job ended.
struct TJobResult {
  bool ok = false;      // ran to its end
  bool aborted = false; // ended by Abort (AbortError)
  QString error;        // the failure's text (also set for an abort: "Operation aborted")
};

using TJobDone = std::function<void(const TJobResult&)>;

class TJobRunner : public QObject {
  Q_OBJECT
public:
  // `link` must outlive the runner. The runner belongs to the thread that creates it (the GUI
  // thread): completions and signals arrive there.
  explicit TJobRunner(ILineLink& link, QObject* parent = nullptr);
  // Aborts the running job, drops the queued ones (their completions are not called) and
  // waits for the worker to end.
  ~TJobRunner() override;
  TJobRunner(const TJobRunner&) = delete;
  TJobRunner& operator=(const TJobRunner&) = delete;

  // Queues `job`; it runs after the jobs started before it. `done` runs on the runner's
  // thread when it has ended, unless `context` (when given) was destroyed meanwhile.
  void Start(const QString& name, TJob job, TJobDone done = {}, QObject* context = nullptr);

  // Starts a repeat run: before each round `next` runs on the runner's thread and returns the
  // round's job (an empty job ends the run). The run ends by StopRepeat, Abort or a failing
  // round; `done` tells how (a stop is reported as ok).
  void StartRepeat(const QString& name, std::function<TJob()> next, TJobDone done = {},
                   QObject* context = nullptr);
  // Ends a repeat run: the round in progress is aborted (its job reads out and switches off
  // as after any abort) and no further round starts.
  void StopRepeat();
  // Holds the next round of a repeat run back while paused.
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }

  // Aborts the running job (the link's wait ends at once). Queued jobs still run.
  void Abort();

  // A job runs or waits to run (the busy guard of every window).
  bool Busy() const { return busy_; }
  bool Repeating() const { return repeat_ != nullptr; }
  // Name of the job that runs (empty when idle).
  QString Current() const;
  // The latest progress of the running job.
  QString ProgressText() const;
  double ProgressFraction() const;
  // Rounds finished by the current (or last) repeat run.
  int Rounds() const { return rounds_; }

signals:
  void BusyChanged(bool busy);
  // A job started (name) / reported progress / ended.
  void JobStarted(const QString& name);
  void ProgressChanged(const QString& text, double fraction);
  void JobFinished(const QString& name, const TJobResult& result);
  // A job failed with an error other than an abort (the windows show the text).
  void JobFailed(const QString& name, const QString& text);

private:
  struct Item {
    QString name;
    TJob job;
    TJobDone done;
    QPointer<QObject> context;
    bool hasContext = false;
  };
  struct Repeat {
    QString name;
    std::function<TJob()> next;
    TJobDone done;
    QPointer<QObject> context;
    bool hasContext = false;
    bool stop = false;
  };
  friend class TJobContext;

  void Enqueue(Item item);
  void WorkerLoop();
  void Finished(Item item, TJobResult result); // on the runner's thread
  void NextRound();                             // on the runner's thread
  void EndRepeat(const TJobResult& result);
  void SetBusy(bool busy);
  void PostProgress(const std::string& text, double fraction); // any thread
  // Any thread: runs `task` on the runner's thread. The task crosses in a TTaskQueue with a
  // queued call only as the doorbell, so the thread sanitizer sees the hand-over.
  void PostToOwner(std::function<void()> task, bool ownWakeUp = false);
  Q_INVOKABLE void RunPosted();

  ILineLink& link_;
  TCancel cancel_;
  std::thread worker_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Item> queue_; // guarded by m_
  bool quit_ = false;      // guarded by m_
  QString current_;        // guarded by m_
  QString progressText_;   // guarded by m_
  double progressFraction_ = -1;
  bool progressPosted_ = false;
  bool running_ = false;     // guarded by m_
  bool workerEnded_ = false; // guarded by m_
  TTaskQueue posted_;        // tasks for the runner's thread

  // GUI-thread state.
  int pending_ = 0; // started and not yet finished
  bool busy_ = false;
  bool paused_ = false;
  bool roundWaiting_ = false; // a paused repeat run holds its next round
  int rounds_ = 0;
  std::unique_ptr<Repeat> repeat_;
};

} // namespace rf

Q_DECLARE_METATYPE(rf::TJobResult)
