#pragma once
// A small POSIX line link for the simulator tests: opens a terminal device in raw mode, feeds
// what it receives into rf::TRxBuf from a reader thread (dropping NUL bytes, as the serial
// port of the programs does), and reports a closed device as a port error.

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

#include "serial/linelink.h"
#include "serial/rxbuf.h"

namespace rf::simtest {

class PtyLineLink : public ILineLink {
public:
  // Throws rf::PortError when the device cannot be opened.
  explicit PtyLineLink(const std::string& devicePath, int lineTimeoutMs = 1000);
  ~PtyLineLink() override;
  PtyLineLink(const PtyLineLink&) = delete;
  PtyLineLink& operator=(const PtyLineLink&) = delete;

  void ClearBuffers() override { rx_.ClearBuffers(); }
  void SendCommand(std::string_view command) override;
  std::string GetLine() override { return rx_.GetLine(timeoutMs_); }
  bool IsConnected() const override { return connected_; }
  void Abort() override { rx_.Abort(); }
  int Drain(int quietMs, int maxMs = 60000) override { return rx_.Drain(quietMs, maxMs); }

  void SetLineTimeout(int ms) { timeoutMs_ = ms; }

private:
  void ReadLoop();

  int fd_ = -1;
  int wake_[2] = {-1, -1};
  int timeoutMs_;
  std::atomic<bool> connected_{false};
  TRxBuf rx_;
  std::thread reader_;
};

// Opens a terminal device in raw mode for tests that look at the bytes themselves.
int OpenRaw(const std::string& devicePath);

// Everything that arrives on fd within `quietMs` of silence (at most `maxMs` in all).
std::string ReadRaw(int fd, int quietMs, int maxMs = 3000);

} // namespace rf::simtest
