#pragma once
// The serial link of both programs: rf::ILineLink over QSerialPort. The port object lives on
// its own I/O thread; received blocks go straight into the link's TRxBuf, commands are queued
// to the I/O thread in order. A port name with a registered virtual-port prefix (the programs
// register their simulators as "sim:...") starts that port and opens its device path through
// the same code path as real hardware.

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
#include "virtualport.h"

namespace rf {

class SerialWorker;

class SerialLink : public ILineLink {
public:
  static constexpr qint32 kDefaultBaud = 115200;

  // Needs a QCoreApplication (the I/O thread runs a Qt event loop).
  SerialLink();
  ~SerialLink() override;
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Opens the port 8N1, no flow control, DTR on, RTS off. Synchronous for the caller; a port
  // already open is closed first. Throws PortError with the port's error text on failure
  // (port not found, busy, permission denied); the link is then closed. A name with a prefix
  // registered on this link or in VirtualPortRegistry::Process() (this link's first) starts
  // the virtual port and opens its device path; a starter's failure is a PortError with its
  // text.
  void OpenPort(const QString& portName, qint32 baud = kDefaultBaud);
  // Closes the port (and stops the virtual port it started). Does nothing when not open.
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
  // Waits kLineTimeoutMs for a line, blocking the calling thread (the runner's worker in the
  // programs; nothing is processed meanwhile).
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
  // Virtual ports that only this link opens (consulted before the process-wide ones).
  VirtualPortRegistry& VirtualPorts() { return virtualPorts_; }
  // The virtual port this link started, while it is open; else nullptr. Only the thread that
  // opens and closes the link may use it.
  VirtualPort* ActiveVirtualPort() const { return virtual_.get(); }
  // The path last opened (the virtual port's device path for virtual names).
  QString DevicePath() const;

  // Real serial ports first (system locations such as /dev/ttyUSB0, or COM3 on Windows), then
  // the names registered in VirtualPortRegistry::Process().
  static QStringList AvailablePorts();

private:
  void OnPortFailed(const QString& message); // called on the I/O thread
  void StopVirtualPort();

  TRxBuf rx_;
  QThread ioThread_;
  std::unique_ptr<SerialWorker> worker_;
  VirtualPortRegistry virtualPorts_;
  std::unique_ptr<VirtualPort> virtual_;
  std::atomic<bool> open_{false};
  std::atomic<bool> connected_{false};
  mutable std::mutex stateMutex_; // guards the texts below
  std::string failure_;           // the port's error text after a failure
  QString portName_;
  QString devicePath_;
};

} // namespace rf
