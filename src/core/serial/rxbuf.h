#pragma once
// Receive line buffer: collects the byte blocks a port delivers (on the port's own thread) and
// hands them out as whole lines to one reader thread, waiting for a line with a time-out.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "serial/linelink.h"

namespace rf {

class TRxBuf {
public:
  // A noisy line must not eat memory: past this size without a carriage return the buffer is
  // emptied and the next wait for a line fails with "Receive buffer overflow". The rest of that
  // overlong line, up to its carriage return, is dropped as it arrives; a line longer than this
  // that arrives in one block is dropped the same way, so the outcome does not depend on how
  // the port splits the bytes into blocks. Complete lines received before the overlong one are
  // still handed out first; the error takes the overlong line's place.
  static constexpr std::size_t kMaxBytesWithoutCR = 1u << 20;

  TRxBuf() = default;
  TRxBuf(const TRxBuf&) = delete;
  TRxBuf& operator=(const TRxBuf&) = delete;

  // Receive handler: appends a block (count <= 0: nothing happens) and wakes a waiting reader.
  void OnRxBuf(const char* data, int count);

  // Empties the buffer, forgets a pending overflow and a pending abort.
  void ClearBuffers();

  // Takes one complete line without waiting. A single line feed at the start of the line is
  // dropped (the LF of the previous CR LF); the carriage return is not part of the line.
  bool ReadLine(std::string& line);

  // Waits for a complete line. Throws TimeoutError("Timeout while reading com port") when none
  // arrived within timeoutMs (strictly more than timeoutMs elapsed), PortError with the port's
  // text once SetPortError was called, AbortError after Abort, and Error("Receive buffer
  // overflow") after an overflow. When `pump` is given (a wait on the GUI thread), it is called
  // between waits of at most sliceMs so that the window keeps painting and handling input; the
  // thread sleeps on a condition in between, so no core spins. The pump also runs at least every
  // sliceMs while lines stream in back to back, so a fast sweep cannot starve the window. It is
  // called without the lock held: it may call OnRxBuf or Abort.
  std::string GetLine(int timeoutMs = kLineTimeoutMs, const std::function<void()>& pump = {},
                      int sliceMs = 10);

  // The port failed: every current and later wait ends at once with PortError(message), until
  // ClearPortError (a new open).
  void SetPortError(const std::string& message);
  void ClearPortError();

  // The user aborted: the current (or next) wait ends at once with AbortError. One-shot.
  void Abort();

  // Discards lines until none arrived for quietMs (at most maxMs in all), then empties the
  // buffer; forgets a pending abort first. Ends early on a port failure or a new abort.
  // Returns the number of lines discarded (see ILineLink::Drain).
  int Drain(int quietMs, int maxMs);

  // Inspection, for tests and diagnostics.
  // 1-based position of the first CR in the pending bytes, -1 when there is none, 0 while no
  // byte has arrived since construction.
  int CRIdx() const;
  std::string Pending() const; // bytes received and not yet handed out
  std::size_t PendingSize() const;

private:
  void RecomputeCRLocked(std::size_t searchFrom);
  void CompactLocked();
  bool TakeLineLocked(std::string& line);

  mutable std::mutex cs_;
  std::condition_variable lineReady_;
  std::string buf_;      // bytes; the pending part starts at head_
  std::size_t head_ = 0; // consumed prefix, compacted rarely
  int crIdx_ = 0;        // relative to head_, 1-based; -1 none; 0 right after construction
  bool overflow_ = false;
  bool abort_ = false;
  bool portFailed_ = false;
  std::string portError_;
  bool skipToCR_ = false; // after an overflow: the rest of the overlong line is dropped
  std::chrono::steady_clock::time_point lastPump_{}; // last call of a GetLine pump
};

} // namespace rf
