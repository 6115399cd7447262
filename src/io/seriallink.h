#pragma once
// The serial link of both programs: rf::ILineLink over QSerialPort. The port object lives on
// its own I/O thread; received blocks go straight into the link's TRxBuf, commands are queued
// to the I/O thread in order. A port name starting with "sim:" starts the built-in simulator
// and opens its pseudo-terminal through the same code path as real hardware.

#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "serial/linelink.h"
#include "serial/rxbuf.h"

namespace rf {

namespace sim {
class SimServer;
struct SimOptions;
} // namespace sim

class SerialWorker;

class SerialLink : public ILineLink {
public:
  static constexpr qint32 kDefaultBaud = 115200;
  // Prefix of the port names that start the in-process simulator.
  static constexpr std::string_view kSimPrefix = "sim:";

  // Needs a QCoreApplication (the I/O thread runs a Qt event loop).
  SerialLink();
  ~SerialLink() override;
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Opens the port 8N1, no flow control, DTR on, RTS off. Synchronous for the caller; a port
  // already open is closed first. Throws PortError with the port's error text on failure
  // (port not found, busy, permission denied); the link is then closed.
  void OpenPort(const QString& portName, qint32 baud = kDefaultBaud);
  // The same with the simulator's options for a "sim:" name (device under test, faults,
  // pacing: options.baud 0 replies as fast as possible); other names ignore them.
  void OpenPort(const QString& portName, qint32 baud, const sim::SimOptions& simOptions);
  // Closes the port (and stops the simulator it started). Does nothing when not open.
  void ClosePort();
  // Open and not failed since.
  bool IsConnected() const override;
  // Whether OpenPort succeeded and ClosePort has not been called yet (true after a failure).
  bool IsOpen() const { return open_; }
  // The name passed to the last OpenPort.
  QString PortName() const;

  // ILineLink. SendCommand queues the bytes to the I/O thread and returns at once; throws
  // PortError when the port is not open or has failed.
  void ClearBuffers() override;
  void SendCommand(std::string_view command) override;
  // Waits kLineTimeoutMs for a line. On the GUI thread Qt events are processed during the
  // wait (the thread sleeps in between); on any other thread it simply blocks.
  std::string GetLine() override;
  // The same wait with another time-out (diagnostics, draining, measurements).
  std::string WaitLine(int timeoutMs);

  // The user's Esc/Stop: the current or next wait ends at once with AbortError.
  void Abort() override;
  // After an abort the device may still be sending the rest of a sweep: discards lines until
  // none arrived for quietMs (at most maxMs in all), then empties the buffer. Returns the
  // number of lines discarded.
  int Drain(int quietMs, int maxMs = 60000) override;

  // The receive buffer (inspection, tests).
  TRxBuf& RxBuf() { return rx_; }
  // The simulator behind a "sim:" port while it is open, else nullptr.
  sim::SimServer* Simulator() const { return sim_.get(); }
  // The path last opened (the simulator's pseudo-terminal for "sim:" names).
  QString DevicePath() const;

  // Real serial ports first (system locations such as /dev/ttyUSB0, or COM3 on Windows), then
  // the simulator port names.
  static QStringList AvailablePorts();

private:
  void OnPortFailed(const QString& message); // called on the I/O thread
  bool IsGuiThread() const;

  TRxBuf rx_;
  QThread ioThread_;
  std::unique_ptr<SerialWorker> worker_;
  std::unique_ptr<sim::SimServer> sim_;
  std::atomic<bool> open_{false};
  std::atomic<bool> connected_{false};
  mutable std::mutex stateMutex_; // guards the texts below
  std::string failure_;           // the port's error text after a failure
  QString portName_;
  QString devicePath_;
};

} // namespace rf
