#include "seriallink.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSerialPortInfo>
#include <chrono>

#include "base/errors.h"
#include "serialworker.h"

namespace rf {

namespace {

const char* const kNotOpen = "Serial port is not open";

} // namespace

SerialLink::SerialLink() {
  ioThread_.setObjectName(QStringLiteral("serial I/O"));
  worker_ = std::make_unique<SerialWorker>(
      rx_, [this](const QString& message) { OnPortFailed(message); });
  worker_->moveToThread(&ioThread_);
  ioThread_.start();
  rx_.SetPortError(kNotOpen);
}

SerialLink::~SerialLink() {
  ClosePort();
  worker_->Call([] {}); // everything the I/O thread did for us is now visible here
  ioThread_.quit();
  ioThread_.wait();
  // The thread has ended (its deferred deletions ran): the worker is idle and owns no port.
  worker_.reset();
}

void SerialLink::OpenPort(const QString& portName, qint32 baud) {
  ClosePort();
  QString path = portName;
  VirtualPortStarter starter = virtualPorts_.Find(portName);
  if (!starter)
    starter = VirtualPortRegistry::Process().Find(portName);
  if (starter) {
    try {
      virtual_ = starter(portName, baud);
    } catch (const std::exception& e) {
      throw PortError(e.what());
    }
    if (!virtual_)
      throw PortError("Cannot open " + portName.toStdString() + ": the port did not start");
    path = virtual_->DevicePath();
  }

  rx_.ClearBuffers();
  rx_.ClearPortError();
  {
    std::lock_guard lock(stateMutex_);
    failure_.clear();
    portName_ = portName;
    devicePath_ = path;
  }
  QString error;
  // The state turns open on the I/O thread, so a failure reported there right after the open
  // cannot be overwritten by this thread.
  worker_->Call([&] {
    error = worker_->Open(path, baud);
    if (error.isEmpty()) {
      open_ = true;
      connected_ = true;
    }
  });
  if (!error.isEmpty()) {
    rx_.SetPortError(kNotOpen);
    StopVirtualPort();
    throw PortError("Cannot open " + portName.toStdString() + ": " + error.toStdString());
  }
}

void SerialLink::ClosePort() {
  if (!open_.exchange(false))
    return;
  connected_ = false;
  worker_->Call([this] { worker_->Close(); });
  // A reader still waiting on another thread ends now instead of timing out.
  rx_.SetPortError(kNotOpen);
  StopVirtualPort();
}

void SerialLink::StopVirtualPort() {
  if (virtual_) {
    virtual_->Stop();
    virtual_.reset();
  }
}

bool SerialLink::IsConnected() const {
  return connected_;
}

QString SerialLink::PortName() const {
  std::lock_guard lock(stateMutex_);
  return portName_;
}

QString SerialLink::DevicePath() const {
  std::lock_guard lock(stateMutex_);
  return devicePath_;
}

void SerialLink::ClearBuffers() {
  rx_.ClearBuffers();
}

void SerialLink::SendCommand(std::string_view command) {
  if (!connected_) {
    std::lock_guard lock(stateMutex_);
    throw PortError(open_ && !failure_.empty() ? failure_ : kNotOpen);
  }
  QByteArray data(command.data(), static_cast<qsizetype>(command.size()));
  data.append('\r');
  // The worker runs posted tasks in order, so commands keep their order.
  worker_->Post([w = worker_.get(), data] { w->Write(data); });
}

std::string SerialLink::GetLine() {
  return WaitLine(kLineTimeoutMs);
}

std::string SerialLink::WaitLine(int timeoutMs) {
  // No event processing here, on any thread: the programs wait for the device only on their
  // runner's worker thread, so a window's handlers can never run inside a wait.
  return rx_.GetLine(timeoutMs);
}

void SerialLink::Abort() {
  rx_.Abort();
}

int SerialLink::Drain(int quietMs, int maxMs) {
  return rx_.Drain(quietMs, maxMs);
}

QStringList SerialLink::AvailablePorts() {
  QStringList ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
    ports << info.portName();
#else
    ports << info.systemLocation();
#endif
  }
  ports.sort();
  ports << VirtualPortRegistry::Process().Names();
  return ports;
}

void SerialLink::OnPortFailed(const QString& message) {
  {
    std::lock_guard lock(stateMutex_);
    failure_ = message.toStdString();
  }
  connected_ = false;
  rx_.SetPortError(message.toStdString());
}

} // namespace rf
