#include "serial/rxbuf.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"

namespace rf {

namespace {

// The consumed prefix is cut off only when it is both large and most of the string, so the
// cost of moving the unread tail is spread over many lines.
constexpr std::size_t kCompactMinBytes = 64 * 1024;
// After an overflow the string may hold a megabyte of capacity; give it back on the next clear.
constexpr std::size_t kKeepCapacityBytes = 256 * 1024;

} // namespace

void TRxBuf::OnRxBuf(const char* data, int count) {
  if (count <= 0 || data == nullptr)
    return;
  auto n = static_cast<std::size_t>(count);
  bool wake = false;
  {
    std::lock_guard lock(cs_);
    if (skipToCR_) {
      // Still inside a line that overflowed: drop it up to and including its carriage return.
      const void* cr = std::memchr(data, '\r', n);
      if (cr == nullptr)
        return;
      std::size_t used = static_cast<std::size_t>(static_cast<const char*>(cr) - data) + 1;
      skipToCR_ = false;
      data += used;
      n -= used;
    }
    if (n > 0) {
      std::size_t oldSize = buf_.size();
      buf_.append(data, n);
      // With a carriage return already pending the first line is known; otherwise the pending
      // bytes hold none, so only the new ones need searching.
      if (crIdx_ <= 0)
        RecomputeCRLocked(oldSize);
    }
    wake = crIdx_ > 0 || overflow_;
  }
  if (wake)
    lineReady_.notify_all();
}

void TRxBuf::ClearBuffers() {
  std::lock_guard lock(cs_);
  if (buf_.capacity() > kKeepCapacityBytes)
    std::string().swap(buf_);
  else
    buf_.clear();
  head_ = 0;
  if (crIdx_ != 0)
    crIdx_ = -1;
  overflow_ = false;
  skipToCR_ = false;
  abort_ = false;
}

bool TRxBuf::ReadLine(std::string& line) {
  std::lock_guard lock(cs_);
  return TakeLineLocked(line);
}

bool TRxBuf::TakeLineLocked(std::string& line) {
  if (crIdx_ <= 0 || head_ >= buf_.size())
    return false;
  const char* p = buf_.data() + head_;
  auto len = static_cast<std::size_t>(crIdx_ - 1);
  // The line feed of the previous line's CR LF arrives as the first byte of this line.
  if (p[0] == '\n')
    line.assign(p + 1, len - 1);
  else
    line.assign(p, len);
  head_ += static_cast<std::size_t>(crIdx_);
  RecomputeCRLocked(head_);
  CompactLocked();
  return true;
}

void TRxBuf::RecomputeCRLocked(std::size_t searchFrom) {
  for (;;) {
    const char* base = buf_.data();
    const void* cr = searchFrom < buf_.size()
                         ? std::memchr(base + searchFrom, '\r', buf_.size() - searchFrom)
                         : nullptr;
    if (cr == nullptr) {
      crIdx_ = -1;
      if (buf_.size() - head_ > kMaxBytesWithoutCR) {
        buf_.clear();
        head_ = 0;
        overflow_ = true;
        skipToCR_ = true;
      }
      return;
    }
    auto pos = static_cast<std::size_t>(static_cast<const char*>(cr) - base);
    std::size_t lineLen = pos - head_;
    if (lineLen <= kMaxBytesWithoutCR) {
      crIdx_ = static_cast<int>(lineLen + 1);
      return;
    }
    // A line too long to be a reply: drop it with its carriage return and look further.
    head_ = pos + 1;
    overflow_ = true;
    searchFrom = head_;
  }
}

void TRxBuf::CompactLocked() {
  if (head_ == 0)
    return;
  if (head_ >= buf_.size()) {
    buf_.clear();
    head_ = 0;
  } else if (head_ >= kCompactMinBytes && head_ > buf_.size() / 2) {
    buf_.erase(0, head_);
    head_ = 0;
  }
}

std::string TRxBuf::GetLine(int timeoutMs, const std::function<void()>& pump, int sliceMs) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto limit = std::chrono::milliseconds(std::max(timeoutMs, 0));
  const auto deadline = start + limit;
  const auto slice = std::chrono::milliseconds(std::max(sliceMs, 1));

  std::string line;
  std::unique_lock lock(cs_);
  for (;;) {
    if (abort_) {
      abort_ = false;
      throw AbortError();
    }
    // Lines that arrived complete before the port failed are still handed out: they are
    // measured data. Only then does every wait end with the port's error.
    if (portFailed_) {
      if (TakeLineLocked(line))
        return line;
      throw PortError(portError_);
    }
    if (overflow_) {
      overflow_ = false;
      throw Error("Receive buffer overflow");
    }
    auto now = Clock::now();
    if (pump && now - lastPump_ >= slice) {
      // Also when a line is ready: a sweep whose lines arrive back to back must still let the
      // window paint and see the abort button.
      lastPump_ = now;
      lock.unlock();
      pump();
      lock.lock();
      continue;
    }
    if (TakeLineLocked(line))
      return line;
    if (now - start > limit)
      throw TimeoutError();
    if (pump)
      lineReady_.wait_until(lock, std::min(now + slice, deadline));
    else
      lineReady_.wait_until(lock, deadline);
    // At the deadline itself the time-out has not yet passed "strictly"; the next round sees a
    // later clock reading.
  }
}

void TRxBuf::SetPortError(const std::string& message) {
  {
    std::lock_guard lock(cs_);
    portFailed_ = true;
    portError_ = message;
  }
  lineReady_.notify_all();
}

void TRxBuf::ClearPortError() {
  std::lock_guard lock(cs_);
  portFailed_ = false;
  portError_.clear();
}

void TRxBuf::Abort() {
  {
    std::lock_guard lock(cs_);
    abort_ = true;
  }
  lineReady_.notify_all();
}

int TRxBuf::CRIdx() const {
  std::lock_guard lock(cs_);
  return crIdx_;
}

std::string TRxBuf::Pending() const {
  std::lock_guard lock(cs_);
  return buf_.substr(head_);
}

std::size_t TRxBuf::PendingSize() const {
  std::lock_guard lock(cs_);
  return buf_.size() - head_;
}

int TRxBuf::Drain(int quietMs, int maxMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(maxMs);
  int lines = 0;
  ClearBuffers(); // also forgets the abort that stopped the sequence
  while (Clock::now() < deadline) {
    try {
      GetLine(quietMs);
      ++lines;
    } catch (const TimeoutError&) {
      break; // quiet: the device has finished
    } catch (const PortError&) {
      break; // nothing more will arrive; the next command reports the failure
    } catch (const AbortError&) {
      break; // the user gave up waiting for the drain too
    } catch (const Error&) {
      // a receive overflow: keep discarding
    }
  }
  ClearBuffers();
  return lines;
}

} // namespace rf
