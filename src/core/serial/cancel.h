#pragma once
// Cancellation of a running command sequence. The user's Esc/Stop (or a closing window) sets
// the flag from the GUI thread; the sequence, running on the device's worker thread, checks it
// between commands and in its per-line handlers, and TCancellableLink turns it into an
// AbortError at the next line wait, so a sequence never outlives the request by a line time-out.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "serial/linelink.h"

namespace rf {

class TCancel {
public:
  TCancel() = default;
  TCancel(const TCancel&) = delete;
  TCancel& operator=(const TCancel&) = delete;

  // Any thread. Wakes a SleepFor in progress.
  void Request() {
    {
      std::lock_guard lock(m_);
      flag_ = true;
    }
    cv_.notify_all();
  }
  // Forgets an earlier request (a new job starts).
  void Reset() {
    std::lock_guard lock(m_);
    flag_ = false;
  }
  bool Requested() const { return flag_.load(); }
  // Throws AbortError once a request was made.
  void Check() const {
    if (flag_)
      throw AbortError();
  }
  // Waits `ms` (a settling pause between commands); ends at once with AbortError on a request.
  void SleepFor(int ms) const {
    std::unique_lock lock(m_);
    if (cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return flag_.load(); }))
      throw AbortError();
  }

private:
  std::atomic<bool> flag_{false};
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
};

// A link seen through a cancel flag: once cancelled, the next ClearBuffers or line wait
// throws AbortError. Writes still go through, and Drain reads on, so that the sequence can
// read out the rest of a sweep and switch the outputs off after an abort.
class TCancellableLink : public ILineLink {
public:
  TCancellableLink(ILineLink& inner, const TCancel& cancel) : inner_(inner), cancel_(cancel) {}

  void ClearBuffers() override {
    inner_.ClearBuffers();
    // A link abort that arrived before the clear was forgotten by it: the flag still tells.
    cancel_.Check();
  }
  void SendCommand(std::string_view command) override { inner_.SendCommand(command); }
  std::string GetLine() override {
    cancel_.Check();
    return inner_.GetLine();
  }
  bool IsConnected() const override { return inner_.IsConnected(); }
  void Abort() override { inner_.Abort(); }
  int Drain(int quietMs, int maxMs) override { return inner_.Drain(quietMs, maxMs); }

  ILineLink& Inner() { return inner_; }

private:
  ILineLink& inner_;
  const TCancel& cancel_;
};

} // namespace rf
