#include "serialworker.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "serial/rxbuf.h"

namespace rf {

SerialWorker::SerialWorker(TRxBuf& rx, std::function<void(const QString&)> onFailure)
    : rx_(rx), onFailure_(std::move(onFailure)) {}

SerialWorker::~SerialWorker() = default;

void SerialWorker::Post(std::function<void()> task) {
  if (mail_.Push(std::move(task)))
    QMetaObject::invokeMethod(this, "RunPosted", Qt::QueuedConnection);
}

void SerialWorker::Call(const std::function<void()>& task) {
  std::mutex doneMutex;
  std::condition_variable doneCv;
  bool done = false;
  Post([&] {
    task();
    std::lock_guard lock(doneMutex);
    done = true;
    doneCv.notify_one();
  });
  std::unique_lock lock(doneMutex);
  doneCv.wait(lock, [&] { return done; });
}

void SerialWorker::RunPosted() {
  mail_.RunAll();
}

QString SerialWorker::Open(const QString& path, qint32 baud) {
  Close();
  port_ = new QSerialPort(this);
  connect(port_, &QSerialPort::readyRead, this, &SerialWorker::OnReadyRead);
  connect(port_, &QSerialPort::errorOccurred, this, &SerialWorker::OnError);
  name_ = path;
  port_->setPortName(path);
  port_->setBaudRate(baud);
  port_->setDataBits(QSerialPort::Data8);
  port_->setParity(QSerialPort::NoParity);
  port_->setStopBits(QSerialPort::OneStop);
  port_->setFlowControl(QSerialPort::NoFlowControl);
  // Errors raised while opening are reported by the return value, not as a failure of an open
  // port. Pseudo-terminals have no modem lines, so DTR and RTS may be refused there.
  opening_ = true;
  if (!port_->open(QIODevice::ReadWrite)) {
    QString message = port_->errorString();
    opening_ = false;
    Close();
    return message.isEmpty() ? QStringLiteral("Cannot open port") : message;
  }
  port_->setDataTerminalReady(true);
  port_->setRequestToSend(false);
  port_->clearError();
  opening_ = false;
  return {};
}

void SerialWorker::Close(bool flushWrites) {
  if (!port_)
    return;
  if (flushWrites && port_->isOpen()) {
    for (int i = 0; i < 5 && port_->bytesToWrite() > 0; ++i)
      port_->waitForBytesWritten(100);
  }
  // Disconnect first: closing emits no failure, and late signals must not reach the buffer.
  // Deleted later: Close may run inside one of the port's own signals.
  port_->disconnect(this);
  if (port_->isOpen())
    port_->close();
  port_->deleteLater();
  port_ = nullptr;
}

void SerialWorker::Write(const QByteArray& data) {
  if (!port_ || !port_->isOpen())
    return; // the failure that closed the port has been reported already
  if (port_->write(data) != data.size())
    Fail(QStringLiteral("Cannot write to %1: %2").arg(name_, port_->errorString()));
}

void SerialWorker::OnReadyRead() {
  if (!port_)
    return;
  const qint64 n = port_->bytesAvailable();
  if (n <= 0)
    return;
  chunk_.resize(n);
  const qint64 got = port_->read(chunk_.data(), n);
  if (got <= 0)
    return;
  // Zero bytes are line noise for a text protocol: discarded before they reach the buffer.
  char* begin = chunk_.data();
  char* end = std::remove(begin, begin + got, '\0');
  rx_.OnRxBuf(begin, static_cast<int>(end - begin));
}

void SerialWorker::OnError(QSerialPort::SerialPortError error) {
  if (!port_ || opening_)
    return;
  switch (error) {
  case QSerialPort::NoError:
  case QSerialPort::TimeoutError:              // only from the blocking waits, unused here
  case QSerialPort::UnsupportedOperationError: // modem lines of a pseudo-terminal
    return;
  case QSerialPort::ReadError:
    // Qt reports an end of file (the device went away) as a read error with whatever errno
    // was left over, so its text would mislead.
    Fail(QStringLiteral("Connection to %1 lost: the device was removed or cannot be read")
             .arg(name_));
    return;
  case QSerialPort::ResourceError:
    Fail(QStringLiteral("Connection to %1 lost: %2").arg(name_, port_->errorString()));
    return;
  case QSerialPort::WriteError:
    Fail(QStringLiteral("Cannot write to %1: %2").arg(name_, port_->errorString()));
    return;
  default:
    Fail(QStringLiteral("%1: %2").arg(name_, port_->errorString()));
  }
}

void SerialWorker::Fail(const QString& message) {
  QString text = message.isEmpty() ? QStringLiteral("Serial port error") : message;
  // Bytes the port has read but not yet handed over are measured data: keep them.
  OnReadyRead();
  // A failed device (unplugged, I/O error) keeps signalling readable: close it so the I/O
  // thread goes quiet, then let every waiting reader know.
  Close(false);
  onFailure_(text);
}

} // namespace rf
